// qelwpcfg.cpp - the print cabinet's sections of the settings file.
#include "qelwpcfg.h"

#include <cerrno>
#include <cstring>

#include "qeldfutil.h"
#include "qelwl.h"
#include "qelwptxt.h"
#include "qelwqbox.h"

namespace qelwp {

namespace {

// Turns folder records into sections of a settings profile and back. Export loads the whole file,
// puts one section per folder into the profile in memory and then replaces the file in one step.
// Import goes the other way section by section: read into a new record, settle a duplicate number
// with the operator, then move the record into the list. A section that fails or is declined is
// skipped and the rest still run, so the count, not the return code, shows how many were taken.
constexpr const char* kModule = "qelwpcfg";

// Folds ASCII capitals only, so the locale plays no part: "PRINTER7" and "printer" both pass. What
// follows the prefix is not looked at, as the folder number comes from the FolderID key.
bool startsWithPrinter(const std::string& name) {
  static const char kPrefix[] = "printer";
  if (name.size() < sizeof kPrefix - 1) return false;
  for (size_t i = 0; i < sizeof kPrefix - 1; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// Reads leading decimal digits and stops at the first other character: "12ab" gives 12, while
// "-1", an empty value or a missing key gives 0. Values too large for 32 bits become UINT32_MAX.
uint32_t number(const qelini::Profile& p, const std::string& s, const char* key) {
  std::string v;
  if (!p.getString(s, key, &v)) return 0;
  uint64_t n = 0;
  size_t i = 0;
  // The bound is tested before each digit, so n cannot overflow 64 bits. For "99999999999" the
  // loop ends after ten digits, with n at 9999999999, and the result is 4294967295.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && n <= UINT32_MAX; ++i) {
    n = n * 10 + static_cast<uint64_t>(v[i] - '0');
  }
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

int32_t signedNumber(const qelini::Profile& p, const std::string& s, const char* key) {
  return static_cast<int32_t>(p.getInt(s, key, 0));
}

std::string textOf(const qelini::Profile& p, const std::string& s, const char* key) {
  std::string v;
  return p.getText(s, key, &v) ? v : std::string();
}

// Fills the placeholders by position, not by letter: the first %u or %s gets the number, later
// ones the name. "%u: %s" with 5 and "Office" gives "5: Office". Any other % is copied as it
// stands, and inserted text is not scanned again, so a % in a folder name does no harm.
std::string formatQuestion(const std::string& fmt, uint32_t folder, const std::string& name) {
  std::string out;
  int arg = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 'u' || fmt[i + 1] == 's')) {
      out += arg++ == 0 ? std::to_string(folder) : name;
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

}  // namespace

void writePrinterSection(qelini::Profile& p, const QelwpFolderInfo& r) {
  const std::string s = "Printer" + std::to_string(r.folderNumber);
  p.putString(s, "FolderID", std::to_string(r.folderNumber));
  p.putText(s, "PrinterName", r.PrinterName);
  p.putText(s, "FolderOwner", qeldf::owner(r.FolderDesc));
  p.putText(s, "FolderComment", qeldf::comment(r.FolderDesc));
  p.putString(s, "PrintMode", std::to_string(r.PrintMode));
  p.putStruct(s, "DevMode", r.DevMode.data(), r.DevMode.size());
  // Taken from the bytes actually written, because the reader compares it with the size of a
  // settings record. A folder without settings writes 0, which the reader accepts without a trace.
  p.putString(s, "DevModeSize", std::to_string(r.DevMode.size()));
  p.putString(s, "AutoPaperSize", std::to_string(r.AutoPaperSize));
  p.putString(s, "PaperSizeMargin", std::to_string(r.PaperSizeMargin));
  p.putString(s, "PaperSizeList", std::to_string(r.PaperSizeList));
}

int exportPrinters(const std::string& file, const QelwpFolderList& list, int* count) {
  static const char* sig = "exportPrinters(char*,int*)";
  *count = 0;
  qelini::Profile profile;
  int rc = qelini::load(file, &profile);
  // A missing file counts as an empty profile, so the first export creates it. Any other read
  // error stops here, since replacing the file from an incomplete profile would drop the other
  // cabinets' sections.
  if (rc != 0 && rc != ENOENT) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s: read error %d", file.c_str(),
                rc);
    return QELDF_RC_DISK_FULL;
  }
  // Counted apart from *count, which stays 0 unless the file was really replaced.
  int written = 0;
  for (uint32_t n : list.numbers()) {
    // find() is dereferenced unchecked because the number comes from the same list's numbers().
    writePrinterSection(profile, *list.find(n));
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

int readPrinterSection(const qelini::Profile& p, const std::string& s, QelwpFolderInfo* r) {
  static const char* sig = "readPrinterSection(char*,QelwpFolderInfo*,char*)";
  const uint32_t id = number(p, s, "FolderID");
  // Decided before the record is written to, so a skipped section leaves *r as it was.
  if (id == 0) return -1;
  r->folderNumber = id;
  r->FolderDesc.FolderID = id;
  r->PrinterName = textOf(p, s, "PrinterName").substr(0, kQelwpPrinterNameMax);
  const std::string owner = qelwq::cutUtf8(textOf(p, s, "FolderOwner"), QELDF_TEXT_SIZE);
  const std::string comment = qelwq::cutUtf8(textOf(p, s, "FolderComment"), QELDF_TEXT_SIZE);
  qeldf::setOwner(r->FolderDesc, owner.data(), static_cast<int>(owner.size()));
  qeldf::setComment(r->FolderDesc, comment.data(), static_cast<int>(comment.size()));
  r->PrintMode = signedNumber(p, s, "PrintMode");
  const uint32_t size = number(p, s, "DevModeSize");
  r->AutoPaperSize = signedNumber(p, s, "AutoPaperSize");
  r->PaperSizeMargin = signedNumber(p, s, "PaperSizeMargin");
  r->PaperSizeList = number(p, s, "PaperSizeList");
  // Emptied first, so that a refused DevMode leaves the folder without settings instead of with
  // old ones.
  r->DevMode.clear();
  r->DevModeSize = 0;
  // Only a record of ours, of the size it states, is taken; nothing else reaches a printer.
  qelprt::DevMode dm{};
  // The stated size is compared first, so only a record of exactly this size is decoded into dm. A
  // size of 0 or a missing key means no settings and is not traced; a refusal does not fail the
  // section.
  if (size == sizeof dm && p.getStruct(s, "DevMode", &dm, sizeof dm) &&
      qelprt::readDevMode(&dm, sizeof dm, &dm)) {
    r->setSettings(dm);
  } else if (size != 0) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                "%s: DevMode of %u bytes is not a printer settings record; refused", s.c_str(),
                size);
  }
  return 0;
}

int importPrinters(const std::string& file, QelwpFolderList& list, int* count) {
  static const char* sig = "importPrinters(char*,int*)";
  *count = 0;
  qelini::Profile profile;
  const int rc = qelini::load(file, &profile);
  if (rc != 0) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s: read error %d (%s)",
                file.c_str(), rc, std::strerror(rc));
    return QELDF_RC_OPEN_FAILED;
  }
  for (const std::string& section : profile.sectionNames()) {
    if (!startsWithPrinter(section)) continue;
    auto record = std::make_unique<QelwpFolderInfo>(0);
    if (readPrinterSection(profile, section, record.get()) != 0) continue;
    QelDfFolderDescription& d = record->FolderDesc;
    qeldf::formatTime(qeldf::now(), d.FolderCreateDateTime);
    d.Reserved1 = 0;
    d.Reserved2 = 0;
    d.FolderDocNum = 0;
    // Taken before the record is moved into the list, because dropFolder below still needs the
    // number.
    const uint32_t n = record->folderNumber;
    // This also finds folders added earlier in the same run, so two sections with the same
    // FolderID raise the question too.
    if (list.find(n) != nullptr) {
      const std::string question =
          formatQuestion(text(QELWP_IDS_DUPLICATE_TEXT), n, qeldf::comment(d));
      // Any answer but 1 keeps the existing folder and goes on with the next section, uncounted.
      if (qelwq::askQuestion(text(QELWP_IDS_DUPLICATE_TITLE), question, 0) != 1) continue;
      if (!list.replaceFolder(std::move(record))) {
        QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s: key not written",
                    section.c_str());
        continue;
      }
    } else if (!list.addFolder(std::move(record))) {
      list.dropFolder(n);  // a folder without its key is not kept
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s: key not written",
                  section.c_str());
      continue;
    }
    ++*count;
  }
  return QELDF_RC_OK;
}

}  // namespace qelwp
