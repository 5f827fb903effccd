// qelncdlm.cpp - the models of the folder property sheet.
#include "qelncdlm.h"

#include <algorithm>
#include <cstdlib>

#include "qelnccfg.h"
#include "qelnctxt.h"

namespace qelnc {

namespace {

// A decimal number of at most 10 digits; false for anything else.
bool parseDecimal(const std::string& s, uint64_t* out) {
  // The 10-digit cap keeps strtoull from overflowing, but 9999999999 still exceeds 32 bits, so
  // callers must test the range before they narrow the result. Signs and blanks fail the digit
  // test, and *out stays untouched on false.
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::strtoull(s.c_str(), nullptr, 10);
  return true;
}

}  // namespace

FolderSheetModel::FolderSheetModel(const QelncFolderInfo& record, const QelncFolderList& list,
                                   bool isNew, int libraryLimit)
    : original_(record), list_(list), isNew_(isNew), libraryLimit_(libraryLimit) {
  // Id 0 stands for "no number yet" and becomes empty text, which checkDestination accepts for a
  // new folder.
  idText = record.id != 0 ? std::to_string(record.id) : std::string();
  name = record.folderName;
  folderClass = record.fldQxClassName;
  itemId = record.fldQxItemId;
  perPage = record.pagesPerQxdoc != 0;
  documentClass = record.docQxClassName;
  mappings = record.mappings;
  // perPage must already be set here, because formats() filters on it. formatRow indexes this
  // filtered list, not kFormatRows; a format that is not offered falls back to row 0.
  const std::vector<FormatRow> offered = formats();
  formatRow = 0;
  for (size_t i = 0; i < offered.size(); ++i) {
    if (offered[i].b == record.targetDataFormatB && offered[i].c == record.targetDataFormatC) {
      formatRow = static_cast<int>(i);
    }
  }
  thumbCreate = record.thumbCreate != 0;
  sizeRow = 0;
  for (size_t i = 0; i < std::size(kThumbSizes); ++i) {
    if (kThumbSizes[i].first == record.thumbScale) sizeRow = static_cast<int>(i);
  }
  thumbAll = record.thumbAll != 0;
  endPageText = std::to_string(record.thumbEndPage);
  libraries = record.dlls;
}

std::vector<std::string> FolderSheetModel::indexClasses() const {
  std::vector<klv::KlvIndexClass> classes;
  int32_t ext = 0;
  std::vector<std::string> out;
  // A failed call gives an empty list, so the caller can't tell it from a system without classes.
  if (QX_listIndexClasses(&classes, &ext) != 0) return out;
  for (const auto& c : classes) out.push_back(c.name);
  std::sort(out.begin(), out.end());
  return out;
}

int32_t FolderSheetModel::search(std::vector<std::string>* columns,
                                 std::vector<QxFolderRow>* rows) const {
  columns->clear();
  rows->clear();
  if (folderClass.empty()) return 0;
  QxAttrDefs defs;
  const int32_t rc = QX_searchFolder(folderClass, &defs, rows);
  for (const auto& [id, def] : defs) columns->push_back(def.info.name);
  return rc;
}

int FolderSheetModel::checkDestination() const {
  // An unchanged number skips the checks below. The comparison is on text: with original id 5000,
  // "5000" counts as unchanged, while "05000" goes through the full check.
  const bool own = !isNew_ || (original_.id != 0 && idText == std::to_string(original_.id));
  // A new folder without a number takes the first free one of 4096..8191 when it is added.
  const bool pick = isNew_ && idText.empty();
  if (!own && !pick) {
    uint64_t id = 0;
    // The range test has to precede the casts below, which would drop the high bits: 4294967297
    // would turn into 1.
    if (!parseDecimal(idText, &id) || id < 1 || id > kQelncFolderIdMax) {
      return QELNC_IDS_BAD_FOLDER_ID;
    }
    if (isForeignFolder(static_cast<uint32_t>(id))) return QELNC_IDS_RESERVED_FOLDER;
    if (list_.containsFolder(static_cast<uint32_t>(id))) return QELNC_IDS_FOLDER_ID_USED;
  }
  if (folderClass.empty()) return QELNC_IDS_NO_CLASS;
  if (itemId.empty()) return QELNC_IDS_NO_QX_FOLDER;
  return 0;
}

std::vector<FormatRow> FolderSheetModel::formats() const {
  std::vector<FormatRow> out;
  for (const FormatRow& r : kFormatRows) {
    if (!perPage || r.perPage) out.push_back(r);
  }
  return out;
}

// A row number means different things before and after the switch, so the selection is carried
// over by its format pair. If the offered rows are A, B, C and B is not allowed per page, C moves
// from row 2 to row 1.
void FolderSheetModel::setPerPage(bool on, bool* notice) {
  *notice = false;
  // Must be read before perPage changes, or formatRow would be looked up in the wrong list.
  const std::vector<FormatRow> before = formats();
  const FormatRow shown = before[static_cast<size_t>(std::clamp<int>(
      formatRow, 0, static_cast<int>(before.size()) - 1))];
  perPage = on;
  const std::vector<FormatRow> after = formats();
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i].b == shown.b && after[i].c == shown.c) {
      formatRow = static_cast<int>(i);
      return;
    }
  }
  *notice = on;
  // Reached only when the selected format is missing from the new list; the notice lets the caller
  // report that the selection changed.
  formatRow = 0;
}

// Mappings belong to one document class, so edits to them are lost on every call. Going back to
// the original class restores the record's mappings, not the edited ones.
void FolderSheetModel::setDocumentClass(const std::string& cls) {
  documentClass = cls;
  mappings = cls == original_.docQxClassName ? original_.mappings
                                              : std::vector<QelncAttrMapping>{};
}

std::vector<std::string> FolderSheetModel::documentAttributes() const {
  QxAttrDefs defs;
  int32_t ext = 0;
  std::vector<std::string> out;
  if (documentClass.empty() || QX_getAttrDefs(&defs, documentClass, &ext) != 0) return out;
  for (const auto& [id, def] : defs) out.push_back(def.info.name);
  return out;
}

// Mappings are one to one. With A->X present, both A->Y and B->X are refused, while B->Y is
// accepted.
bool FolderSheetModel::canAddMapping(const std::string& input, const std::string& qx) const {
  if (input.empty() || qx.empty()) return false;
  for (const QelncAttrMapping& m : mappings) {
    if (m.salAttr == input || m.qxAttr == qx) return false;
  }
  return true;
}

bool FolderSheetModel::addMapping(const std::string& input, const std::string& qx) {
  if (!canAddMapping(input, qx)) return false;
  mappings.push_back({input, qx, std::nullopt});
  return true;
}

void FolderSheetModel::removeMapping(size_t row) {
  // Erasing past the end would be undefined, so an unknown row is ignored. Rows after the removed
  // one move up by one.
  if (row < mappings.size()) mappings.erase(mappings.begin() + static_cast<ptrdiff_t>(row));
}

int FolderSheetModel::checkThumbnails() const {
  uint64_t n = 0;
  if (!parseDecimal(endPageText, &n) || n < 1 || n > 65535) return QELNC_IDS_BAD_THUMB_END;
  return 0;
}

// Returns the first problem's message id, or 0. The end page is checked even when thumbCreate is
// off.
int FolderSheetModel::checkAll() const {
  if (const int m = checkDestination(); m != 0) return m;
  return checkThumbnails();
}

// Expects checkAll to have returned 0. Unparsable or too large numbers silently leave the old
// value in the record, and the lower limit of 1 is not tested here.
void FolderSheetModel::apply(QelncFolderInfo* r) const {
  uint64_t id = 0;
  if (parseDecimal(idText, &id) && id <= kQelncFolderIdMax) r->id = static_cast<uint32_t>(id);
  r->folderName = name.substr(0, kQelncTextMax);
  r->fldQxClassName = folderClass;
  r->fldQxItemId = itemId;
  r->pagesPerQxdoc = perPage ? 1 : 0;
  r->mappings = mappings;
  r->docQxClassName = documentClass.substr(0, 79);
  const std::vector<FormatRow> offered = formats();
  if (formatRow >= 0 && static_cast<size_t>(formatRow) < offered.size()) {
    r->targetDataFormatB = offered[static_cast<size_t>(formatRow)].b;
    r->targetDataFormatC = offered[static_cast<size_t>(formatRow)].c;
  }
  r->thumbCreate = thumbCreate ? 1 : 0;
  if (sizeRow >= 0 && static_cast<size_t>(sizeRow) < std::size(kThumbSizes)) {
    r->thumbScale = kThumbSizes[sizeRow].first;
  }
  r->thumbAll = thumbAll ? 1 : 0;
  uint64_t end = 0;
  if (parseDecimal(endPageText, &end) && end <= 65535) r->thumbEndPage = static_cast<uint32_t>(end);
  r->dlls = libraries;
  // These run last because they work on the record itself and would otherwise see its old fields.
  assignPartIds(r);
  syncDescription(r);
}

int LibraryModel::check() const { return checkLibraryFile(filename); }

void LibraryModel::apply(const std::map<int, klv::KlvContentClass>& classes,
                         QelncDllInfo* entry) const {
  entry->filename = filename;
  // classRow is a key of the map, not a position; an unknown key leaves dataFormat as it was.
  auto it = classes.find(classRow);
  if (it != classes.end()) entry->dataFormat = it->second.id;
  entry->param = param.substr(0, kQelncTextMax);
}

std::map<int, klv::KlvContentClass> contentClasses() {
  std::map<int, klv::KlvContentClass> out;
  int32_t ext = 0;
  if (QX_listContentClasses(&out, &ext) != 0) out.clear();
  return out;
}

std::string attributeTypeName(int type) {
  // Relies on the nine type texts directly following QELNC_IDS_TYPE_UNDEFINED in order: type 3
  // gives that id plus 3, while 0 or 10 gives the undefined text.
  return text(type >= 1 && type <= 9 ? QELNC_IDS_TYPE_UNDEFINED + type : QELNC_IDS_TYPE_UNDEFINED);
}

std::string deleteItemQuestion(const QelncFolderList& list, const std::string& itemId) {
  const QelncFolderInfo* used = list.findFolderByItemId(itemId);
  if (used == nullptr) return text(QELNC_IDS_DELETE_ITEM);
  return formatText(text(QELNC_IDS_DELETE_USED), {std::to_string(used->id), used->folderName});
}

// Edited {A=1, B=2, C=3} against initial {A=1, B=5} yields only {B=2}: A is unchanged and C has no
// initial value. The result keeps the order of edited.
std::vector<QxPair> collectChangedValues(const std::vector<QxPair>& edited,
                                         const std::vector<QxPair>& initial) {
  std::vector<QxPair> out;
  for (const QxPair& e : edited) {
    for (const QxPair& i : initial) {
      if (i.first != e.first) continue;
      if (i.second != e.second) out.push_back(e);
      // The first initial entry with the same name decides; later duplicates are not looked at.
      break;
    }
  }
  return out;
}

}  // namespace qelnc
