// qelwmcpymdl.cpp - the utility's model of its settings.
#include "qelwmcpymdl.h"

#include <cstring>

#include <string>

#include "qelwmcpyreg.h"
#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"

namespace qelwmcpy {

// Holds definitions, servers and options in memory and writes each list to the registry in the
// same locked section that changes it, so both see changes in the same order. Setters lock,
// change, write, unlock and only then log a failure. Run load before any change: the failure flags
// start as false, so an earlier write would store lists that were never read.
Settings::Settings(qelreg::Registry& reg, LogSink* log) : reg_(reg), log_(log) {}

void Settings::load(const Options& initial, const std::vector<DocumentManagerInfo>& dmFolders) {
  Options o = initial;
  const bool optFailed = LoadOption(reg_, &o) == LoadStatus::Failed;
  Trace::instance().setTrace(o.Trace);  // the stored option overrides what start-up found
  std::vector<TransferInfo> t;
  const bool tFailed = LoadTransfer(reg_, dmFolders, log_, &t) == LoadStatus::Failed;
  std::vector<ServerInfo> s;
  const bool sFailed = LoadExtServer(reg_, &s) == LoadStatus::Failed;
  // The registry is read into locals first and the lock taken only for the exchange, so a reader
  // gets no mix of old and new within a list.
  qelsys::MutexLock lock(mu_);
  options_ = o;
  optionFailed_ = optFailed;
  transfers_ = std::move(t);
  transferFailed_ = tFailed;
  servers_ = std::move(s);
  serverFailed_ = sFailed;
}

std::vector<TransferInfo> Settings::transfers() const {
  qelsys::MutexLock lock(mu_);
  return transfers_;
}

std::vector<ServerInfo> Settings::servers() const {
  qelsys::MutexLock lock(mu_);
  return servers_;
}

Options Settings::options() const {
  qelsys::MutexLock lock(mu_);
  return options_;
}

bool Settings::transferLoadFailed() const {
  qelsys::MutexLock lock(mu_);
  return transferFailed_;
}

bool Settings::updateTransferRuntime(size_t index, const TransferInfo& was, int state, int hFU,
                                     const SLMID& slmId) {
  int rc = qelreg::kOk;
  {
    qelsys::MutexLock lock(mu_);
    if (index >= transfers_.size()) return false;
    TransferInfo& t = transfers_[index];
    // The index alone does not prove identity, as the list may have been replaced. After a changed
    // SlmId is stored, the next call must pass a was with the new one, or it no longer matches.
    if (std::memcmp(t.SlmId.bytes, was.SlmId.bytes, sizeof t.SlmId.bytes) != 0 ||
        t.FolderId != was.FolderId || t.FUName != was.FUName || t.HostName != was.HostName)
      return false;
    t.State = state;
    t.hFU = hFU;
    // State and hFU alone stay in memory until a later write of the list; only a new SlmId costs a
    // registry write here.
    if (std::memcmp(t.SlmId.bytes, slmId.bytes, sizeof t.SlmId.bytes) == 0) return true;
    t.SlmId = slmId;
    rc = writeTransfersLocked();
  }
  if (rc != qelreg::kOk) logFailure("Transfer", rc);
  // True means the entry was found, even if the write failed; that failure is only logged.
  return true;
}

void Settings::logFailure(const char* what, int rc) {
  // Traced before the null check, so a failure leaves a trace even without a log sink.
  traceNumber(std::string(what) + " not written, rc=", rc);
  if (!log_) return;
  LogRow row;
  row.contents = kQelwmcpyStrings.text(rc == qelreg::kAccessDenied ? 61391 : 61393) + " (" +
                 what + ")";
  log_->AddLog(row);
}

int Settings::writeTransfersLocked() {
  // The refusal protects the stored list only; the caller's change is already in memory and stays
  // there.
  if (transferFailed_) return qelreg::kAccessDenied;
  return SaveTransfer(reg_, transfers_);
}

int Settings::writeServersLocked() {
  if (serverFailed_) return qelreg::kAccessDenied;
  return SaveExtServer(reg_, servers_);
}

int Settings::writeOptionsLocked() {
  if (optionFailed_) return qelreg::kAccessDenied;
  return SaveOption(reg_, options_);
}

int Settings::setTransfers(std::vector<TransferInfo> list) {
  int rc;
  {
    qelsys::MutexLock lock(mu_);
    transfers_ = std::move(list);
    rc = writeTransfersLocked();
  }
  if (rc != qelreg::kOk) logFailure("Transfer", rc);
  return rc;
}

int Settings::setServers(std::vector<ServerInfo> list) {
  int rc;
  {
    qelsys::MutexLock lock(mu_);
    servers_ = std::move(list);
    rc = writeServersLocked();
  }
  if (rc != qelreg::kOk) logFailure("ExtServer", rc);
  return rc;
}

int Settings::setOptions(const Options& options) {
  int rc;
  {
    qelsys::MutexLock lock(mu_);
    options_ = options;
    rc = writeOptionsLocked();
  }
  if (rc != qelreg::kOk) logFailure("Option", rc);
  return rc;
}

int Settings::appendTransfers(std::vector<TransferInfo> list) {
  int rc;
  {
    qelsys::MutexLock lock(mu_);
    // Entries are added as given, with no check for duplicates.
    for (auto& t : list) transfers_.push_back(std::move(t));
    rc = writeTransfersLocked();
  }
  if (rc != qelreg::kOk) logFailure("Transfer", rc);
  return rc;
}

int Settings::appendServers(std::vector<ServerInfo> list) {
  int rc;
  {
    qelsys::MutexLock lock(mu_);
    for (auto& s : list) servers_.push_back(std::move(s));
    rc = writeServersLocked();
  }
  if (rc != qelreg::kOk) logFailure("ExtServer", rc);
  return rc;
}

int Settings::setInterval(int seconds) {
  int rc;
  {
    qelsys::MutexLock lock(mu_);
    // Changes the one field under the lock; reading options() and passing them to setOptions could
    // overwrite another thread's change made in between.
    options_.Interval = seconds;
    rc = writeOptionsLocked();
  }
  if (rc != qelreg::kOk) logFailure("Option", rc);
  return rc;
}

int Settings::saveAtExit() {
  int rcT, rcS, rcO;
  {
    qelsys::MutexLock lock(mu_);
    for (auto& t : transfers_)
      if (t.State == 2) t.State = 1;
    // All three writes are tried even if an earlier one fails, so one bad list does not cost the
    // others.
    rcT = writeTransfersLocked();
    rcS = writeServersLocked();
    rcO = writeOptionsLocked();
  }
  if (rcT != qelreg::kOk) logFailure("Transfer", rcT);
  if (rcS != qelreg::kOk) logFailure("ExtServer", rcS);
  if (rcO != qelreg::kOk) logFailure("Option", rcO);
  // Returns the first failure in the order definitions, servers, options: if servers and options
  // both fail, the servers' code is returned, though both are logged.
  return rcT != qelreg::kOk ? rcT : rcS != qelreg::kOk ? rcS : rcO;
}

int Settings::restart(const std::vector<DocumentManagerInfo>& dmFolders) {
  int rc;
  {
    qelsys::MutexLock lock(mu_);
    for (auto& t : transfers_)
      if (t.State == 2) t.State = 1;
    rc = writeTransfersLocked();
    // Read again only after a successful write, else older stored definitions would replace those
    // in memory. The lock spans both steps so that no change slips in between and is lost.
    if (rc == qelreg::kOk) {
      std::vector<TransferInfo> t;
      // If this read fails, the flag blocks later writes of the list that replaces the old one.
      transferFailed_ = LoadTransfer(reg_, dmFolders, log_, &t) == LoadStatus::Failed;
      transfers_ = std::move(t);
    }
  }
  if (rc != qelreg::kOk) logFailure("Transfer", rc);
  return rc;
}

}  // namespace qelwmcpy
