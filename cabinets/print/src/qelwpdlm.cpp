// qelwpdlm.cpp - the models of the print cabinet's dialogs.
#include "qelwpdlm.h"

#include <algorithm>
#include <cstring>

#include "qeldfutil.h"
#include "qelwptxt.h"
#include "qelwqbox.h"

namespace qelwp {

namespace {

// Turns stored folder records and printer settings into plain field structs for the dialogs, and
// checks edited fields before putting them back. PrinterFolderModel works on a record the caller
// owns and changes it only when accept passes; the caller then hands it to FolderListModel, whose
// add and modify bring it into the list and its registry key. Settings travel as whole DevMode
// records: PropertiesModel returns an edited copy, and PrinterFolderModel keeps one per printer
// until OK.
constexpr uint32_t kSizeBits[5] = {kQelwpPaperA5, kQelwpPaperB5, kQelwpPaperA4, kQelwpPaperB4,
                                   kQelwpPaperA3};

// Accepts digits only, so a sign or blank fails, and leaves out untouched on failure. The
// ten-character limit keeps n well inside 64 bits: 4294967296 is computed exactly and then refused
// as too large, while 007 gives 7.
bool parseNumber(const std::string& s, uint32_t* out) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n == 0 || n > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// Replaces %s and %u alike, in order, with ready-made strings: "%u: %s" with {"7", "Office"} gives
// "7: Office". A placeholder without an argument disappears; other percent signs are copied as
// they are.
std::string fill(const std::string& fmt, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == 'u')) {
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

}  // namespace

std::vector<FolderRow> FolderListModel::rows() const {
  std::vector<FolderRow> out;
  for (uint32_t n : list_->numbers()) {
    // The number comes from the same list, so find cannot return null here.
    const QelwpFolderInfo& r = *list_->find(n);
    FolderRow row;
    row.folder = n;
    row.id = std::to_string(n);
    row.name = qeldf::comment(r.FolderDesc);
    row.printer = r.printer();
    qelprt::DevMode dm{};
    // Without readable settings the row still appears, with paper and quality left empty.
    if (r.settings(&dm)) {
      row.paper = qelprt::paperOf(dm).label;
      row.quality = std::to_string(dm.dmPrintQuality);
    }
    out.push_back(std::move(row));
  }
  return out;
}

bool FolderListModel::add(const QelwpFolderInfo& record) {
  auto r = std::make_unique<QelwpFolderInfo>(record);
  // The stamp goes on the list's own copy; the caller's record keeps its old time.
  qeldf::formatTime(qeldf::now(), r->FolderDesc.FolderCreateDateTime);
  const uint32_t n = r->folderNumber;
  if (list_->addFolder(std::move(r))) return true;
  if (list_->find(n) != nullptr && n != record.folderNumber) list_->dropFolder(n);
  return false;
}

bool FolderListModel::modify(const QelwpFolderInfo& record) {
  return list_->replaceFolder(std::make_unique<QelwpFolderInfo>(record));
}

std::string FolderListModel::deleteQuestion(const FolderRow& row) {
  return fill(text(QELWP_IDS_DELETE_TEXT), {row.id, row.name});
}

PrinterFolderModel::PrinterFolderModel(QelwpFolderInfo* record, const QelwpFolderList* list,
                                       std::vector<qelprt::PrinterInfo> printers)
    : record_(record), list_(list), printers_(std::move(printers)) {
  qelprt::DevMode stored{};
  const bool hasStored = record_->settings(&stored);
  const std::string current = record_->printer();
  for (const qelprt::PrinterInfo& p : printers_) {
    // Pushes one entry per printer, so settings_ and printers_ share positions; settings() and
    // accept() index both with the dialog's printer position.
    settings_.push_back(hasStored && p.name == current ? stored : p.defaults);
  }
}

PrinterFolderFields PrinterFolderModel::fields() const {
  PrinterFolderFields f;
  if (record_->folderNumber != 0) {
    f.folderId = std::to_string(record_->folderNumber);
    f.folderIdEnabled = false;
  }
  f.folderIdReadOnly = !record_->DevMode.empty() || record_->folderNumber != 0;
  f.owner = qeldf::owner(record_->FolderDesc);
  f.comment = qeldf::comment(record_->FolderDesc);
  f.fitToPaper = record_->PrintMode == 2;
  f.autoPaper = record_->AutoPaperSize != 0;
  for (int i = 0; i < 5; ++i) f.sizes[i] = (record_->PaperSizeList & kSizeBits[i]) != 0;
  const std::string current = record_->printer();
  // Preselects the first printer when the folder's own is not among those given; -1 remains only
  // for an empty list, which accept refuses.
  f.printer = printers_.empty() ? -1 : 0;
  for (size_t i = 0; i < printers_.size(); ++i) {
    if (printers_[i].name == current) f.printer = static_cast<int>(i);
  }
  return f;
}

int PrinterFolderModel::accept(const PrinterFolderFields& f) {
  uint32_t n = 0;
  if (!parseNumber(f.folderId, &n)) return QELWP_IDS_BAD_FOLDER_ID;
  // A folder being edited is itself in the list, so the duplicate check has to be skipped for a
  // read-only number.
  if (!f.folderIdReadOnly && list_->find(n) != nullptr) return QELWP_IDS_DUPLICATE_ID;
  // All edits go to a copy, so each early return below leaves the caller's record as it was.
  QelwpFolderInfo copy = *record_;
  copy.folderNumber = n;
  copy.FolderDesc.FolderID = n;
  const std::string owner = qelwq::cutUtf8(f.owner, QELDF_TEXT_SIZE);
  qeldf::setOwner(copy.FolderDesc, owner.data(), static_cast<int>(owner.size()));
  copy.PrintMode = f.fitToPaper ? 2 : 1;
  copy.AutoPaperSize = f.autoPaper ? 1 : 0;
  // Rebuilt from zero so that unticked sizes drop out: A4 and A3 ticked give 4 | 16 = 20.
  copy.PaperSizeList = 0;
  for (int i = 0; i < 5; ++i) {
    if (f.sizes[i]) copy.PaperSizeList |= kSizeBits[i];
  }
  if (f.autoPaper && copy.PaperSizeList == 0) return QELWP_IDS_NO_PAPER_SIZE;
  if (f.printer < 0 || f.printer >= static_cast<int>(printers_.size())) {
    return QELWP_IDS_NO_PRINTER;
  }
  const qelprt::PrinterInfo& p = printers_[static_cast<size_t>(f.printer)];
  qelprt::DevMode dm = settings_[static_cast<size_t>(f.printer)];
  // Zeroing first and copying one byte less than the array holds keeps the name terminated,
  // whatever its length.
  std::memset(dm.dmDeviceName, 0, sizeof dm.dmDeviceName);
  std::strncpy(dm.dmDeviceName, p.name.c_str(), sizeof dm.dmDeviceName - 1);
  copy.setSettings(dm);
  copy.PrinterName = p.name.substr(0, kQelwpPrinterNameMax);
  // The comment is the folder's display name, so an empty one takes the printer's name.
  const std::string comment = qelwq::cutUtf8(f.comment.empty() ? p.name : f.comment, QELDF_TEXT_SIZE);
  qeldf::setComment(copy.FolderDesc, comment.data(), static_cast<int>(comment.size()));
  *record_ = std::move(copy);
  return 0;
}

PropertiesFields PropertiesModel::fields() const {
  PropertiesFields f;
  const std::string form = qelprt::paperOf(settings_).formName;
  // Without a match the position stays -1, which apply reads as leaving the paper alone.
  for (size_t i = 0; i < printer_.media.size(); ++i) {
    if (printer_.media[i] == form) f.media = static_cast<int>(i);
  }
  f.landscape = settings_.dmOrientation == qelprt::kLandscape;
  for (size_t i = 0; i < printer_.resolutions.size(); ++i) {
    if (printer_.resolutions[i] == settings_.dmPrintQuality) f.resolution = static_cast<int>(i);
  }
  f.copies = settings_.dmCopies;
  return f;
}

qelprt::DevMode PropertiesModel::apply(const PropertiesFields& f) const {
  qelprt::DevMode dm = settings_;
  if (f.media >= 0 && f.media < static_cast<int>(printer_.media.size())) {
    const std::string& name = printer_.media[static_cast<size_t>(f.media)];
    qelprt::Paper p{};
    // A medium unknown to paperByName gets the user-defined code; its name still goes into
    // dmFormName.
    dm.dmPaperSize = qelprt::paperByName(name, &p) ? p.code : qelprt::kPaperUser;
    std::memset(dm.dmFormName, 0, sizeof dm.dmFormName);
    std::strncpy(dm.dmFormName, name.c_str(), sizeof dm.dmFormName - 1);
  }
  dm.dmOrientation = static_cast<int16_t>(f.landscape ? qelprt::kLandscape : qelprt::kPortrait);
  if (f.resolution >= 0 && f.resolution < static_cast<int>(printer_.resolutions.size())) {
    dm.dmPrintQuality = static_cast<int16_t>(printer_.resolutions[static_cast<size_t>(f.resolution)]);
    dm.dmYResolution = 0;
  }
  // Clamped while still an int, so the narrowing cannot wrap: 0 becomes 1 and 70000 becomes 999.
  dm.dmCopies = static_cast<int16_t>(std::clamp(f.copies, 1, 999));
  return dm;
}

}  // namespace qelwp
