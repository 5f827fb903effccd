// qelwmcpycfg.cpp - definitions files.
#include "qelwmcpycfg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qelini.h"
#include "qelwmcpyscr.h"
#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"

namespace qelwmcpy {

namespace {

// What the private-profile reads give for a key the file does not hold.
constexpr const char* kNothing = "KeyDataNothing";

std::string text(int id) { return kQelwmcpyStrings.text(id); }

// Writes two upper-case digits per byte, high half first, so byte 13 becomes "0D". The loop
// variable is unsigned because a negative char would index outside the digit table.
std::string toHex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reverses toHex and also takes lower-case digits: "4a" gives 4 * 16 + 10 = 74. An odd length or
// any other character returns false, and out may then hold the bytes decoded so far. Empty input
// succeeds with an empty result.
bool fromHex(std::string_view hex, std::string* out) {
  if (hex.size() % 2) return false;
  auto val = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int h = val(hex[i]), l = val(hex[i + 1]);
    if (h < 0 || l < 0) return false;
    out->push_back(static_cast<char>(h * 16 + l));
  }
  return true;
}

// Turns an absent key into kNothing, so one string tells absent from empty. LoadMain needs that
// difference for SrcHostName; its other callers pass the result to absentOrEmpty.
std::string get(const qelini::Profile& p, const std::string& sec, const char* key) {
  std::string v;
  if (!p.getText(sec, key, &v)) return kNothing;
  return v;
}

bool absentOrEmpty(const std::string& v) { return v.empty() || v == kNothing; }

// An unsigned decimal number: its leading digits (after blanks) count.
bool parseUnsigned(std::string_view s, uint32_t* out) {
  // The result is stored only on success, so a caller's initial 0 stands when there is no number.
  // "12abc" gives 12; 4294967296 is refused. Checking the limit after each digit also keeps the
  // 64-bit value from overflowing.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size() || s[i] < '0' || s[i] > '9') return false;
  uint64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

// The identifier decides when b has one, and host names are then ignored. Host names count only
// when both identifiers are zero. The folder must be equal in either case.
bool sameSource(const TransferInfo& a, const TransferInfo& b) {
  if (a.FolderId != b.FolderId) return false;
  if (!isZeroSlmId(b.SlmId)) return std::memcmp(a.SlmId.bytes, b.SlmId.bytes, 16) == 0;
  return isZeroSlmId(a.SlmId) && a.HostName == b.HostName;
}

// Right-aligns s, counting bytes: width 17 puts 14 blanks before a three-letter text. A longer
// text is not cut to the width, but the buffer ends the result at 63 bytes.
std::string pad(int width, const std::string& s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*s", width, s.c_str());
  return buf;
}

}  // namespace

// Builds the whole profile in memory from copies of the model and writes it with one replace call.
// Sections are numbered from 1 in list order. With no definitions the option section is still
// written, and LoadMain accepts such a file.
int SaveMain(const std::string& path, const Settings& settings, Prompt& prompt) {
  const auto list = settings.transfers();
  const Options o = settings.options();
  qelini::Profile p;
  for (size_t i = 0; i < list.size(); ++i) {
    const TransferInfo& t = list[i];
    const std::string sec = kTransferSection + std::to_string(i + 1);
    p.putStruct(sec, "SrcSlmID", t.SlmId.bytes, sizeof t.SlmId.bytes);
    p.putText(sec, "SrcHostName", t.HostName);
    p.putText(sec, "SrcFUName", t.FUName);
    p.putString(sec, "SrcFolderID", std::to_string(t.FolderId));
    p.putText(sec, "OwnerName", t.OwnerName);
    p.putText(sec, "Comment", t.Comment);
    p.putString(sec, "SrcFolderPassword", "");
    // Without a password the hexadecimal key is left out; LoadMain then falls back to the empty
    // SrcFolderPassword and clears the password.
    if (!t.Password.empty())
      p.putString(sec, "SrcFolderPasswordHex", toHex(scramblePassword(t.Password)));
    // Folders 3 and 7 become "3,7". Destination comments are not written, because loading fills
    // them from the document manager's folder list.
    std::string dests;
    for (size_t d = 0; d < t.destinations.size(); ++d) {
      if (d) dests += ',';
      dests += std::to_string(t.destinations[d].FolderId);
    }
    p.putString(sec, "TrgFolderID", dests);
  }
  p.putInt(kOptionSection, "Interval", o.Interval);
  p.putInt(kOptionSection, "TimeOut", o.TimeOut);
  p.putInt(kOptionSection, "MaxLog", o.Log);
  p.putInt(kOptionSection, "ShowDM", o.ShowDM);
  const int rc = qelini::replace(path, p, 0600);
  if (rc != 0) {
    traceNumber("SaveMain: the definitions file was not written, errno=", rc);
    prompt.tell(61369, text(61369));
    return rc;
  }
  prompt.tell(61367, text(61367));
  return 0;
}

// The options are stored before the transfer sections are examined. A later -1, for example after
// Cancel, therefore leaves the stored definitions as they were but keeps the new options.
int LoadMain(const std::string& path, Settings& settings,
             const std::vector<DocumentManagerInfo>& dmFolders, Prompt& prompt) {
  qelini::Profile p;
  const int rc = qelini::load(path, &p);
  if (rc == ENOENT) {
    prompt.tell(61375, text(61375));
    return -1;
  }
  if (rc != 0) {
    prompt.tell(61374, text(61374));
    return -1;
  }
  // Section numbers are gathered first, in file order, so a file with neither kind of section is
  // refused before the model changes.
  std::vector<uint32_t> numbers;
  bool optionSection = false;
  const size_t plen = std::strlen(kTransferSection);
  for (const auto& name : p.sectionNames()) {
    if (name.compare(0, plen, kTransferSection) == 0) {
      uint32_t n = 0;
      parseUnsigned(std::string_view(name).substr(plen), &n);
      numbers.push_back(n);
    } else if (name.compare(0, std::strlen(kOptionSection), kOptionSection) == 0) {
      optionSection = true;
    }
  }
  if (numbers.empty() && !optionSection) {
    prompt.tell(61384, text(61384));
    return -1;
  }

  // Starts from the current options, so those the file does not carry, such as Folder, keep their
  // values.
  Options o = settings.options();
  // An absent key leaves the field alone. The default lo - 1 lies outside the range, so a read
  // that falls back to it ends in the message. An Interval of 0 is reported and the old value
  // stays.
  auto range = [&](const char* key, int lo, int hi, int msg, int* field) {
    std::string v;
    if (!p.getString(kOptionSection, key, &v)) return;
    const int n = p.getInt(kOptionSection, key, lo - 1);
    if (n >= lo && n <= hi)
      *field = n;
    else
      prompt.tell(msg, text(msg));
  };
  range("Interval", 1, 86400, 61376, &o.Interval);
  range("TimeOut", 10, 86400, 61377, &o.TimeOut);
  range("MaxLog", 10, 1000, 61378, &o.Log);
  std::string v;
  if (p.getString(kOptionSection, "ShowDM", &v))
    o.ShowDM = p.getInt(kOptionSection, "ShowDM", 0) ? 1 : 0;
  settings.setOptions(o);

  // The new list is joined to the one in memory and then replaces the stored one, so loading stops
  // when the settings report that their own load failed.
  if (settings.transferLoadFailed()) {
    prompt.tell(61374, text(61374));
    return -1;
  }
  // Both lists are working copies until setTransfers, so Cancel can drop them. Keeping the
  // accepted sections in taken also finds a source that occurs twice in the same file.
  std::vector<TransferInfo> mem = settings.transfers();
  std::vector<TransferInfo> taken;
  for (uint32_t n : numbers) {
    const std::string sec = kTransferSection + std::to_string(n);
    TransferInfo t;
    bool ok = true;
    if (!p.getStruct(sec, "SrcSlmID", t.SlmId.bytes, sizeof t.SlmId.bytes)) t.SlmId = SLMID{};
    std::string host = get(p, sec, "SrcHostName");
    // A missing host name is acceptable only with a non-zero identifier. A key that is present but
    // empty passes even with a zero one.
    if (host == kNothing) {
      if (isZeroSlmId(t.SlmId)) ok = false;
      host.clear();
    }
    t.HostName = host;
    std::string s = get(p, sec, "SrcFUName");
    t.FUName = absentOrEmpty(s) ? "" : s;
    const std::string folderText = get(p, sec, "SrcFolderID");
    if (absentOrEmpty(folderText) || !parseUnsigned(folderText, &t.FolderId)) ok = false;
    std::string hex;
    // The hexadecimal form has precedence. Applying scramblePassword again restores the text, as
    // SaveMain applied the same function. Undecodable digits refuse the section.
    if (p.getString(sec, "SrcFolderPasswordHex", &hex) && !hex.empty()) {
      std::string scrambled;
      if (fromHex(hex, &scrambled))
        t.Password = scramblePassword(scrambled);
      else
        ok = false;
    } else {
      s = get(p, sec, "SrcFolderPassword");
      // Text 61368 marks the older scrambled form; anything else is taken as plain text. An empty
      // marker must be excluded, because it would match every password.
      const std::string marker = text(61368);
      if (absentOrEmpty(s))
        t.Password.clear();
      else if (!marker.empty() && s.compare(0, marker.size(), marker) == 0)
        t.Password = scramblePassword(std::string_view(s).substr(marker.size()));
      else
        t.Password = cutPassword(s);
    }
    // The password ends at its first zero byte, whichever form it was read from.
    if (auto z = t.Password.find('\0'); z != std::string::npos) t.Password.resize(z);
    const std::string dests = get(p, sec, "TrgFolderID");
    if (absentOrEmpty(dests)) ok = false;
    s = get(p, sec, "OwnerName");
    t.OwnerName = absentOrEmpty(s) ? "" : s;
    s = get(p, sec, "Comment");
    t.Comment = absentOrEmpty(s) ? "" : s;

    // For "3,7" the first pass takes "3" and moves start to 2; the second finds no comma and ends
    // the loop. A piece without a number counts as folder 0. A reserved folder refuses the whole
    // section, not just that destination.
    size_t start = 0;
    while (ok) {
      const size_t comma = dests.find(',', start);
      const std::string piece =
          dests.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      uint32_t d = 0;
      parseUnsigned(piece, &d);
      if (isReservedFolder(d)) ok = false;  // the manager's own folders
      t.destinations.push_back({d, ""});
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (ok) {
      auto dup = [&](const std::vector<TransferInfo>& l) {
        for (const auto& e : l)
          if (sameSource(e, t)) return true;
        return false;
      };
      if (dup(mem) || dup(taken)) {
        const std::string msg =
            text(61370) + pad(17, text(61385)) + " " + sec + "\r\n" + pad(16, text(61386)) +
            " " + t.FUName + "\r\n" + pad(18, text(61387)) + " " +
            (t.HostName.empty() ? text(61349) : t.HostName) + "\r\n" + pad(18, text(61388)) +
            " " + folderText + "\r\n";
        const Answer a = prompt.ask(61370, msg);
        if (a == Answer::Cancel) {
          traceLine("LoadMain: cancelled, the definitions stay as stored");
          return -1;
        }
        // No keeps the existing definition and skips this section without a further message.
        if (a == Answer::No) continue;
        // Yes removes the old entry from whichever list holds it, at most one from each. The loop
        // must end after erase, which invalidates the iterator.
        for (auto* l : {&mem, &taken}) {
          for (auto it = l->begin(); it != l->end(); ++it) {
            if (sameSource(*it, t)) {
              l->erase(it);
              break;
            }
          }
        }
      }
    }
    if (!ok) {
      prompt.tell(61373, text(61373) + sec);
      continue;
    }
    t.State = 1;
    t.FileSystem = 0;
    taken.push_back(std::move(t));
  }
  // Accepted definitions go to the end, so those not replaced keep their order.
  for (auto& t : taken) mem.push_back(std::move(t));
  if (settings.setTransfers(std::move(mem)) != 0) {
    prompt.tell(61371, text(61371));
    return -1;
  }
  settings.restart(dmFolders);
  prompt.tell(61372, text(61372));
  return 0;
}

}  // namespace qelwmcpy
