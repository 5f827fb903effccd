// qelwuapp.cpp - the application state, result texts, state controls and the result log.
#include "qelwuapp.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "qelwueir.h"
#include "qelwutrc.h"
#include "qelwutxt.h"

namespace qelwu {

// Holds the monitor's application state and turns codes, states and results into what the user
// sees. checkSetup makes Options from dialog input; applySetup takes Options, saves them and hands
// the resulting server to the worker. getServerState refreshes the state bits, which stateControls
// maps to captions and controls. Results go from WorkResult through resultRow and csvLine into the
// file saveCsv writes. errorMessageOf returns false for code -99 alone, although it builds a text
// for that too.
bool errorMessageOf(int code, int detail, std::string* out) {
  int id = 63001;
  switch (code) {
    case QELXS_RC_NO_UNIT: id = 63002; break;
    case QELXS_RC_NACK: id = 63007; break;
    case QELXS_RC_CLOSED: id = 63003; break;
    case QELXS_RC_TIMEOUT: id = 63004; break;
    case -100: id = 63006; break;
    case -99: id = 63005; break;
    default: break;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, ":%d(%d)", code, detail);
  *out = text(id) + buf;
  return code != -99;
}

bool App::loadOptions() {
  // The qualifier is needed: inside the class the plain name would find this method instead.
  // kConfigured follows the outcome, so a later failed load clears it again.
  const bool all = qelwu::loadOptions(reg_, &opt_);
  if (all)
    state_ |= kConfigured;
  else
    state_ &= ~kConfigured;
  return all;
}

bool App::saveOptions() {
  if (qelwu::saveOptions(reg_, opt_)) return true;
  QELWU_TRACE("CQelwuApp::saveOptions() writing the options failed, key is %s", kOptionKey);
  return false;
}

ServerInfo App::configuredServer() const {
  ServerInfo s;
  // A local server gets neither name nor SLMID, whatever the options still hold.
  s.HostName = opt_.isLocal ? std::string() : opt_.HostName;
  s.SlmId = opt_.isLocal ? SLMID{} : opt_.SlmId;
  s.Interval = opt_.Interval;
  s.isLocal = opt_.isLocal;
  return s;
}

bool App::applySetup(const Options& opt, Sink* sink) {
  opt_ = opt;
  if (opt_.isLocal) opt_.HostName.clear();
  state_ |= kConfigured;
  QELWU_TRACE("\tspecifyed host name is %s", opt_.HostName.c_str());
  QELWU_TRACE("\t\tis %s computer", opt_.isLocal ? "LOCAL" : "REMOTE");
  QELWU_TRACE("\t\tslm id is %s", slmAddressText(opt_.SlmId).c_str());
  QELWU_TRACE("\tinterval time is %u", opt_.Interval);
  const bool saved = saveOptions();
  // Done even when saving failed, so the new set-up applies to this run; the return value reports
  // the saving alone.
  worker_.renewServer(configuredServer(), sink);
  return saved;
}

uint32_t App::getServerState(uint32_t mask) {
  ServerInfo s = worker_.server();  // a copy: no lock is held during the query
  // The query runs only when the caller asks for kAnswering and a set-up exists; otherwise the
  // worker's last known values decide.
  if ((mask & kAnswering) && (state_ & kConfigured)) {
    int rc = 0, detail = 0;
    Worker::isExecuted(&s, &rc, &detail);
    worker_.updateServer(s);
  }
  // Both bits are rebuilt from s while kConfigured is kept. state_ holds the full result; the mask
  // limits only what is returned.
  state_ &= ~(kLocal | kAnswering);
  if (s.isLocal) state_ |= kLocal;
  if (s.running) state_ |= kAnswering;
  return state_ & mask;
}

int checkSetup(const SetupInput& in, const Options& old, Options* out) {
  // Work goes on in a copy, so *out is untouched when an error is returned.
  Options o = old;
  o.isLocal = in.local ? 1 : 0;
  if (in.local) {
    o.HostName.clear();
  } else if (in.picked || (old.HostName.empty() && !isZeroSlmId(old.SlmId) &&
                            in.hostText == slmAddressText(old.SlmId))) {
    // Chosen by the search now or before (the edit shows its SLMID): addressed by the SLMID.
    o.HostName.clear();
    if (in.picked) o.SlmId = in.pickedId;
  } else {
    if (in.hostText.empty()) return kSetupNoHost;
    // An unchanged name keeps the known SLMID.
    if (in.hostText != old.HostName) o.SlmId = SLMID{};  // a new host is asked by its name
    o.HostName = in.hostText;
  }
  const std::string& t = in.intervalText;
  // Digits only and at most six of them, so std::stoul below can neither throw nor overflow: "-5"
  // and "" are refused, "000060" is read as 60.
  if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos)
    return kSetupBadInterval;
  const uint32_t interval = static_cast<uint32_t>(std::stoul(t));
  if (interval < kMinInterval || interval > kMaxInterval) return kSetupBadInterval;
  o.Interval = interval;
  *out = o;
  return kSetupOk;
}

StateControls stateControls(uint32_t state, const ServerInfo& server) {
  StateControls c;
  c.monitorCaption = text(61253);
  // The checks go from not configured through not answering to answering; each early return leaves
  // the remaining controls at their StateControls defaults.
  if (!(state & kConfigured)) {
    c.captionText = text(61354);
    return c;
  }
  c.monitorEnabled = true;
  if (!(state & kAnswering)) {
    c.monitorCaption = text(61261);
    c.captionText = text(61358);
    return c;
  }
  if (state & kLocal) {
    c.captionText = text(61353) + " [" + server.HostName + "]";
    // Set for a local document manager only; a remote one gets just its caption and the enabled
    // monitor control.
    c.resultsShown = c.retryMenu = c.logItems = c.checkBoxes = true;
  } else {
    c.captionText = (server.HostName.empty() ? std::string("?") : server.HostName) + " [" +
                    slmAddressText(server.SlmId) + "]";
  }
  return c;
}

ResultRow resultRow(const WorkResult& r) {
  ResultRow row;
  std::tm tm{};
  ::localtime_r(&r.time, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y/%m/%d(%a) %H:%M:%S", &tm);
  row[0] = buf;
  row[1] = std::to_string(r.doc.documentNumber);
  // Operations 0 and 1 and results 2 to 6 share one range of text numbers, 62000 to 62006, so
  // changing a value in either enum changes the text shown.
  std::string contents = text(62000 + r.operation) + " [" + text(62000 + r.result);
  // With rc 5 and detail 7 the bracket ends in " (rc:5 nack:7)]"; with rc 0 it closes right after
  // the result.
  if (r.rc != 0) {
    std::snprintf(buf, sizeof buf, " (rc:%d nack:%d)", r.rc, r.detail);
    contents += buf;
  }
  row[2] = contents + "]";
  row[3] = std::to_string(r.doc.destinationFolderId);
  row[4] = r.doc.sourceFuName;
  row[5] = r.doc.sourceFolderComment;
  return row;
}

std::string csvLine(const ResultRow& row) {
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) line += ',';
    const std::string& f = row[i];
    // Only fields with a comma, quote or line break are quoted, with inner quotes doubled: a"b,c
    // becomes "a""b,c".
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      line += f;
      continue;
    }
    line += '"';
    for (char c : f) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line + "\r\n";
}

bool saveCsv(const std::string& path, const std::vector<ResultRow>& rows) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const ResultRow& r : rows) out << csvLine(r);
  // Pushes buffered data out before the stream is tested, so a late write error is reported too. A
  // failed open also ends in false.
  out.flush();
  return static_cast<bool>(out);
}

void sortByDate(std::vector<DocInfo>* rows, bool oldestFirst) {
  // Stable, so records with equal keys keep their order in both directions. dateKey is compared,
  // not the text, because dateTime comes in two notations.
  std::stable_sort(rows->begin(), rows->end(), [&](const DocInfo& a, const DocInfo& b) {
    const uint64_t ka = dateKey(a.dateTime), kb = dateKey(b.dateTime);
    return oldestFirst ? ka < kb : ka > kb;
  });
}

}  // namespace qelwu
