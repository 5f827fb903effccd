// qelwqcfg.cpp - the file cabinet's sections of the settings file.
#include "qelwqcfg.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "qeldfutil.h"
#include "qelwl.h"
#include "qelwqbox.h"
#include "qelwqchk.h"
#include "qelwqtxt.h"

namespace qelwq {

namespace {

constexpr const char* kModule = "qelwqcfg";

// Only the prefix counts, so "FOLDER7", "folders" and "Folder" alone all pass. The rest of the
// name is never parsed; the folder number comes from the section's FolderID key.
bool startsWithFolder(const std::string& name) {
  static const char kPrefix[] = "folder";
  if (name.size() < sizeof kPrefix - 1) return false;
  for (size_t i = 0; i < sizeof kPrefix - 1; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// A number as the private-profile calls read one: blanks, an optional '-', the leading digits
// (a negative value wraps as an unsigned 32-bit one would); fallback without digits. Saturates
// far above every limit the validator knows.
uint64_t readNumber(const qelini::Profile& p, const std::string& section, const char* key,
                    uint64_t fallback) {
  std::string v;
  if (!p.getString(section, key, &v)) return fallback;
  size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (negative) i = 1;
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return fallback;
  uint64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + static_cast<uint64_t>(v[i] - '0');
    // The cap is applied after each digit, so n * 10 + 9 stays far below the 64-bit limit however
    // long the digit string is, and the result is still above UINT32_MAX for field() to clamp.
    if (n > (uint64_t{1} << 40)) n = uint64_t{1} << 40;
  }
  // "-5" becomes 4294967296 - 5 = 4294967291. Zero is left out because "-0" would otherwise turn
  // into 4294967296.
  if (negative && n != 0) n = (uint64_t{1} << 32) - (n & 0xFFFFFFFFu);
  return n;
}

// Clamps instead of casting: 4294967297 would be cut to 1 and pass as a valid format or number,
// while here it becomes 4294967295.
uint32_t field(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// A missing key and an empty one look the same to the caller.
std::string textOf(const qelini::Profile& p, const std::string& section, const char* key) {
  std::string v;
  return p.getText(section, key, &v) ? v : std::string();
}

// Applied to an imported record only after its checks have passed, and also when it overwrites an
// existing folder, which therefore gets a new creation time and a document count of 0.
void stampCreation(QelDfFolderDescription& d) {
  qeldf::formatTime(qeldf::now(), d.FolderCreateDateTime);
  d.Reserved1 = 0;
  d.Reserved2 = 0;
  d.FolderDocNum = 0;
}

}  // namespace

// NextDocId is not written, so the importer has to choose it. Numbers go through putString and
// texts through putText, matching getString and getText on the reading side; a key moved from one
// pair to the other must be changed in both places.
void writeFolderSection(qelini::Profile& p, const QelwqFolderInfo& r) {
  const std::string s = "Folder" + std::to_string(r.folderNumber);
  auto num = [&](const char* key, uint32_t v) { p.putString(s, key, std::to_string(v)); };
  num("FolderID", r.folderNumber);
  p.putText(s, "PathName", r.TargetDirectory);
  p.putText(s, "FolderOwner", qeldf::owner(r.FolderDesc));
  p.putText(s, "FolderComment", qeldf::comment(r.FolderDesc));
  num("DataFormat", r.DataFormat);
  num("DataFileName", r.DataFileName);
  p.putText(s, "UserString", r.UserString);
  num("DocDescFile", r.DocDescFile);
  if (!r.DLLName.empty()) {
    p.putText(s, "DLLName", r.DLLName);
    p.putText(s, "DLLExtension", r.DLLExtension);
    num("DLLFormat", r.DLLFormat);
    p.putText(s, "DLLParam", r.DLLParam);
  }
  if (!r.EXEName.empty()) {
    p.putText(s, "EXEName", r.EXEName);
    p.putText(s, "EXEParam", r.EXEParam);
    p.putText(s, "EXEWorkDir", r.EXEWorkDir);
    num("EXEWait", r.EXEWait);
    num("EXECheckRC", r.EXECheckRC);
    num("EXETimeout", r.EXETimeout);
  }
  if (r.ReceiptNotification != 0) {
    num("ReceiptNotification", r.ReceiptNotification);
    p.putText(s, "NotificationList", r.NotificationList);
  }
}

int exportFolders(const std::string& file, const QelwqFolderList& list, int* count) {
  static const char* sig = "exportFolders(char*,int*)";
  *count = 0;
  qelini::Profile profile;
  int rc = qelini::load(file, &profile);
  // A file that does not exist yet is fine and starts from an empty profile. Any other read error
  // must stop here, because the later replace would write a profile lacking the sections of the
  // other cabinets.
  if (rc != 0 && rc != ENOENT) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s: read error %d", file.c_str(),
                rc);
    return QELDF_RC_DISK_FULL;
  }
  int written = 0;
  for (uint32_t n : list.numbers()) {
    // The number comes from the same unchanged list, which is why the result of find is used
    // without a null test.
    writeFolderSection(profile, *list.find(n));
    ++written;
  }
  rc = qelini::replace(file, profile);
  if (rc != 0) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s: write error %d (%s)",
                file.c_str(), rc, std::strerror(rc));
    return QELDF_RC_DISK_FULL;
  }
  *count = written;
  return QELDF_RC_OK;
}

// The record gets the clamped 32-bit number, while *number keeps the wider value so that the
// caller can check and report what the file really asked for.
int readFolderSection(const qelini::Profile& p, const std::string& s, QelwqFolderInfo* r,
                      uint64_t* number) {
  *number = readNumber(p, s, "FolderID", 0);
  // Covers a missing key, a value without leading digits and a written 0 alike.
  if (*number == 0) return -1;
  r->folderNumber = field(*number);
  r->FolderDesc.FolderID = r->folderNumber;
  r->TargetDirectory = textOf(p, s, "PathName");
  if (r->TargetDirectory.empty()) return -1;
  // Longer owners and comments are cut to their 1024-byte fields, never inside a character.
  const std::string owner = cutUtf8(textOf(p, s, "FolderOwner"), QELDF_TEXT_SIZE);
  const std::string comment = cutUtf8(textOf(p, s, "FolderComment"), QELDF_TEXT_SIZE);
  qeldf::setOwner(r->FolderDesc, owner.data(), static_cast<int>(owner.size()));
  qeldf::setComment(r->FolderDesc, comment.data(), static_cast<int>(comment.size()));
  // A text that did not fit its field is kept whole here, so the validator sees its length.
  r->DataFormat = field(readNumber(p, s, "DataFormat", 0));
  r->DataFileName = field(readNumber(p, s, "DataFileName", 0));
  r->UserString = textOf(p, s, "UserString");
  r->DocDescFile = field(readNumber(p, s, "DocDescFile", 0));
  r->DLLName = textOf(p, s, "DLLName");
  if (!r->DLLName.empty()) {
    r->DLLExtension = textOf(p, s, "DLLExtension");
    r->DLLFormat = field(readNumber(p, s, "DLLFormat", 0));
    r->DLLParam = textOf(p, s, "DLLParam");
  }
  r->EXEName = textOf(p, s, "EXEName");
  if (!r->EXEName.empty()) {
    r->EXEParam = textOf(p, s, "EXEParam");
    r->EXEWorkDir = textOf(p, s, "EXEWorkDir");
    // "/opt/app/run" gives "/opt/app". A name without a slash gives an empty directory, which
    // checkFolder does not test.
    if (r->EXEWorkDir.empty()) r->EXEWorkDir = directoryOf(r->EXEName);
    // The defaults 1, 0 and 300 also apply when the value has no digits; a written 0 is kept as 0.
    r->EXEWait = field(readNumber(p, s, "EXEWait", 1));
    r->EXECheckRC = field(readNumber(p, s, "EXECheckRC", 0));
    r->EXETimeout = field(readNumber(p, s, "EXETimeout", 300));
  } else {
    // Without an application its keys are not read and stay 0.
    r->EXEWait = 0;
    r->EXECheckRC = 0;
    r->EXETimeout = 0;
  }
  r->ReceiptNotification = field(readNumber(p, s, "ReceiptNotification", 0));
  if (r->ReceiptNotification != 0) r->NotificationList = textOf(p, s, "NotificationList");
  return 0;
}

// Sections are handled one by one, so a refused or declined folder does not stop the others, and
// the return value is 0 even when some were refused. The caller has to look at result->refused.
int importFolders(const std::string& file, QelwqFolderList& list, ImportResult* result) {
  static const char* sig = "importFolders(char*,int*)";
  *result = ImportResult{};
  qelini::Profile profile;
  const int rc = qelini::load(file, &profile);
  if (rc != 0) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s: read error %d (%s)",
                file.c_str(), rc, std::strerror(rc));
    return QELDF_RC_OPEN_FAILED;
  }
  for (const std::string& section : profile.sectionNames()) {
    if (!startsWithFolder(section)) continue;
    // A new record for each section keeps keys missing here from inheriting the previous section's
    // values.
    auto record = std::make_unique<QelwqFolderInfo>(0);
    uint64_t number = 0;
    if (readFolderSection(profile, section, record.get(), &number) != 0) continue;
    // Uses the section name and the raw number, not the record, so it can still be called after
    // the record has been moved away.
    auto refuse = [&](int id) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s (%llu) not imported: %s",
                  section.c_str(), static_cast<unsigned long long>(number),
                  qelwqStrings().text(id, qelres::Language::English).c_str());
      result->refused.push_back({section, number, id});
    };
    // The raw number is tested first, before its clamped copy is relied on. checkFolder compares
    // against the list as it now stands, including folders added earlier in this loop: two
    // sections with different numbers but the same non-empty comment get the second one refused.
    const int check = number > kQelwqFolderIdMax ? QELWQ_IDS_BAD_FOLDER_ID
                                                 : checkFolder(*record, list);
    if (check != 0) {
      refuse(check);
      continue;
    }
    stampCreation(record->FolderDesc);
    record->NextDocId = 1;
    const QelwqFolderInfo* existing = list.find(record->folderNumber);
    if (existing != nullptr) {
      const std::string fmt = text(QELWQ_IDS_DUPLICATE_TEXT);
      const std::string name = qeldf::comment(record->FolderDesc);
      // The message text may have room for both number and name or for the name alone, so the
      // arguments are chosen by its placeholder count.
      const std::string question =
          placeholders(fmt) >= 2 ? formatText(fmt, {std::to_string(record->folderNumber), name})
                                 : formatText(fmt, {name});
      // Any answer but 1 leaves the existing folder alone; it is neither counted nor listed as
      // refused.
      if (askQuestion(text(QELWQ_IDS_DUPLICATE_TITLE), question, 0) != 1) continue;
      record->NextDocId = existing->NextDocId;  // the folder's documents stay where they are
      if (!list.replaceFolder(std::move(record))) {
        refuse(QELWQ_IDS_NOT_WRITTEN);
        continue;
      }
    } else {
      // Saved before the move, since record no longer holds the folder when dropFolder needs its
      // number.
      const uint32_t n = record->folderNumber;
      if (!list.addFolder(std::move(record))) {
        list.dropFolder(n);  // a folder without its key is not kept in this list
        refuse(QELWQ_IDS_NOT_WRITTEN);
        continue;
      }
    }
    // Reached only when the list accepted the folder; every other path leaves through a continue.
    ++result->count;
  }
  return QELDF_RC_OK;
}

std::string refusalText(const ImportResult& result) {
  if (result.refused.empty()) return std::string();
  std::string out = text(QELWQ_IDS_NOT_IMPORTED_TEXT);
  for (const ImportRefusal& r : result.refused) {
    // Each line starts with its own line break, so the text ends without one. Section "Folder7"
    // with FolderID 7 gives "Folder7 (7): " and the message.
    out += "\n" + r.section + " (" + std::to_string(r.folder) + "): " + text(r.messageId);
  }
  return out;
}

}  // namespace qelwq
