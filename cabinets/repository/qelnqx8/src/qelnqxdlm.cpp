// qelnqxdlm.cpp - the models of the version-8 folder property sheet.
#include "qelnqxdlm.h"

#include <algorithm>
#include <cstdlib>

#include "qelnccfg.h"
#include "qelnctxt.h"
#include "qelnqxfld.h"
#include "qelnqxtxt.h"

namespace qelnqx {

namespace {

// Keeps the state and rules of the folder property sheet apart from its windows. FolderSheetModel
// is loaded from a folder record, the pages change its fields, and apply builds a new record from
// them. Page checks return 0 or a message id, while server results travel separately. Selecting
// another document item type clears addFlag, and leaveDocument has to succeed before apply
// produces a record again. LibraryModel does the same job for one library entry.
constexpr const char* kInputAttributes[] = {"documentID", "folderID", "owner",
                                            "comment",    "dataType", "createDateTime"};

// A decimal number of at most 10 digits; false for anything else.
bool parseDecimal(const std::string& s, uint64_t* out) {
  // Ten digits always fit 64 bits, so strtoull cannot overflow. They need not fit 32: "4294967296"
  // is accepted, so callers test the range before they narrow the number.
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::strtoull(s.c_str(), nullptr, 10);
  return true;
}

// Where the digits at the end of s begin (s.size() when it ends in none).
size_t trailingDigits(const std::string& s) {
  // For "comment.12" the result is 8, the position of the 1.
  size_t i = s.size();
  while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
  return i;
}

}  // namespace

// Texts that agree up to their trailing digits are ordered by number, so "comment.9" comes before
// "comment.10"; a plain comparison would put them the other way round.
int compareDigitAware(const std::string& a, const std::string& b) {
  const size_t da = trailingDigits(a), db = trailingDigits(b);
  if (da < a.size() && db < b.size() && a.compare(0, da, b, 0, db) == 0) {
    // The numbers without their leading zeros: the longer is the greater, else by digits.
    std::string na = a.substr(da), nb = b.substr(db);
    // A number made of zeros has no other digit, so find_first_not_of gives npos and min turns
    // that into erasing it all. "0" and "00" thus become equal.
    na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
    nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
    if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
    const int c = na.compare(nb);
    if (c != 0) return c;
  }
  // Also reached when the numbers are equal: "comment.1" and "comment.01" are then told apart as
  // plain text, so different texts never compare as equal.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string attributeTypeName(int type) {
  // Types 1 to 9 are found by adding the type to the first text id, which needs those ids to be
  // consecutive. Type 10 has an id of its own.
  if (type == 10) return text(QELNQX_IDS_TYPE_DOUBLE);
  return text(type >= 1 && type <= 9 ? QELNC_IDS_TYPE_UNDEFINED + type : QELNC_IDS_TYPE_UNDEFINED);
}

// defaults is read and written: an entry already there wins over the server's default, and a
// missing one is added from the server. An empty item type gives no rows and *rc 0 without asking
// the server.
std::vector<AttrRow> attributeRows(const std::string& itemType,
                                   std::map<std::string, std::string>* defaults, int32_t* rc) {
  std::vector<AttrRow> out;
  QxAttrDefs defs;
  int32_t code = 0;
  *rc = itemType.empty() ? 0 : QX_getAttrDefs(&defs, itemType, &code);
  if (*rc != 0) return out;
  for (const auto& [id, def] : defs) {
    AttrRow row{def.name, def.nullable == 0, attributeTypeName(def.type), def.defaultValue};
    auto it = defaults->find(def.name);
    if (it != defaults->end()) {
      row.defaultValue = it->second;
    } else {
      (*defaults)[def.name] = def.defaultValue;
    }
    out.push_back(std::move(row));
  }
  return out;
}

FolderSheetModel::FolderSheetModel(const QelncFolderInfo& record, const QelncFolderList& list,
                                   bool isNew, int libraryLimit)
    : original_(record), list_(list), isNew_(isNew), libraryLimit_(libraryLimit) {
  adoptRecord(&original_);
  idText = record.id != 0 ? std::to_string(record.id) : std::string();
  name = record.folderName;
  folderType = record.fldQxClassName;
  itemId = record.fldQxItemId;
  // Lets pidOf resolve the record's own item before a search has run.
  if (!itemId.empty()) pids_[itemId] = original_.fldQxItemPid.value_or("");
  // An existing folder can be applied at once; a new one must get through leaveDocument first.
  addFlag = isNew ? 0 : 1;
  perPage = record.pagesPerQxdoc != 0;
  docType = record.docQxClassName;
  const uint32_t ext = original_.attrExtCount.value_or(0);
  // A stored count above 1000 is taken as none, not cut to 1000.
  extensionCount = ext > 1000 ? 0 : ext;
  for (const QelncAttrMapping& m : original_.mappings) {
    // Entries without an input attribute carry just a default value, so they are not shown as
    // mapping rows.
    if (!m.salAttr.empty()) mappings.push_back({m.salAttr, m.qxAttr});
  }
  // perPage must be set by now: formats() filters by it, and formatRow is an index into the
  // filtered list.
  const std::vector<FormatRow> offered = formats();
  for (size_t i = 0; i < offered.size(); ++i) {
    if (offered[i].b == record.targetDataFormatB && offered[i].c == record.targetDataFormatC) {
      formatRow = static_cast<int>(i);
    }
  }
  thumbCreate = record.thumbCreate != 0;
  for (size_t i = 0; i < std::size(kThumbSizes); ++i) {
    if (kThumbSizes[i].first == record.thumbScale) sizeRow = static_cast<int>(i);
  }
  thumbAll = record.thumbAll != 0;
  endPageText = std::to_string(record.thumbEndPage);
  libraries = original_.dlls;
}

std::vector<std::string> FolderSheetModel::itemTypes() const {
  std::vector<std::string> out;
  int32_t code = 0;
  if (QX_listItemTypes(&out, &code) != 0) out.clear();
  return out;
}

int32_t FolderSheetModel::search(std::vector<std::string>* columns,
                                 std::vector<QxFolderHit>* rows) {
  columns->clear();
  rows->clear();
  // From here on pidOf knows the hits of this search alone; the PID stored by the constructor goes
  // as well.
  pids_.clear();
  if (folderType.empty()) return 0;
  QxAttrDefs defs;
  int32_t code = 0;
  int32_t rc = QX_getAttrDefs(&defs, folderType, &code);
  for (const auto& [id, def] : defs) columns->push_back(def.name);
  if (rc != 0) return rc;
  rc = QX_searchFolder(rows, folderType,
                       "/" + folderType + "[@SEMANTICTYPE = 2 AND @VERSIONID = latest-version(.)]",
                       &code);
  if (rc != 0) {
    rows->clear();
    return rc;
  }
  for (const QxFolderHit& h : *rows) pids_[h.itemId] = h.pid;
  return 0;
}

// An unknown id gives an empty PID, which the connector layer reports as kQxNoItem.
std::string FolderSheetModel::pidOf(const std::string& id) const {
  auto it = pids_.find(id);
  return it != pids_.end() ? it->second : std::string();
}

int FolderSheetModel::checkDestination() const {
  // An existing folder, or a new one still showing the id it was opened with, skips the id tests;
  // otherwise it could be refused as a duplicate of itself.
  const bool own = !isNew_ || (original_.id != 0 && idText == std::to_string(original_.id));
  if (!own) {
    uint64_t id = 0;
    // The range is tested before the casts below, which would otherwise cut a large number down to
    // some other folder's id.
    if (!parseDecimal(idText, &id) || id < 1 || id > qelnc::kQelncFolderIdMax) {
      return QELNC_IDS_BAD_FOLDER_ID;
    }
    if (qelnc::isForeignFolder(static_cast<uint32_t>(id))) return QELNC_IDS_RESERVED_FOLDER;
    if (list_.containsFolder(static_cast<uint32_t>(id))) return QELNC_IDS_FOLDER_ID_USED;
  }
  if (folderType.empty()) return QELNQX_IDS_NO_ITEM_TYPE;
  if (itemId.empty()) return QELNC_IDS_NO_QX_FOLDER;
  return 0;
}

// Picks the question to ask: one naming the folder record that uses the item, one for an item that
// holds members, or the plain one. A failed count gives an empty text with the error in *rc.
std::string FolderSheetModel::deleteQuestion(const std::string& id, int32_t* rc) const {
  *rc = 0;
  const std::string pid = pidOf(id);
  if (const QelncFolderInfo* used = findFolderByItemPid(list_, pid)) {
    return qelnc::formatText(text(QELNC_IDS_DELETE_USED),
                             {std::to_string(used->id), used->folderName});
  }
  int32_t count = 0, code = 0;
  *rc = QX_countFolderItems({id, pid}, &count, &code);
  if (*rc != 0) return {};
  return text(count != 0 ? static_cast<int>(QELNQX_IDS_DELETE_FILED) : static_cast<int>(QELNC_IDS_DELETE_ITEM));
}

std::vector<FormatRow> FolderSheetModel::formats() const {
  std::vector<FormatRow> out;
  for (const FormatRow& r : kFormatRows) {
    if (!perPage || r.perPage) out.push_back(r);
  }
  return out;
}

void FolderSheetModel::setPerPage(bool on, bool* notice) {
  *notice = false;
  const std::vector<FormatRow> before = formats();
  // The format is remembered by its b and c because its index can change with the filter. The
  // clamp keeps the index valid and relies on the list not being empty.
  const FormatRow shown = before[static_cast<size_t>(
      std::clamp<int>(formatRow, 0, static_cast<int>(before.size()) - 1))];
  perPage = on;
  const std::vector<FormatRow> after = formats();
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i].b == shown.b && after[i].c == shown.c) {
      formatRow = static_cast<int>(i);
      return;
    }
  }
  *notice = on;
  // The format is no longer offered, so the first row is taken; the caller gets a notice only when
  // perPage was switched on.
  formatRow = 0;
}

// With selectionChange false the page is filled and the mappings and addFlag stay as they are.
// With true the mappings are rebuilt.
void FolderSheetModel::chooseDocType(const std::string& type, bool selectionChange) {
  docType = type;
  defaults.clear();
  const bool own = type == original_.docQxClassName;
  // Going back to the record's own type brings back its saved defaults and mappings. The defaults
  // go in before attributeRows runs, so they win over the server's.
  if (own) {
    for (const QelncAttrMapping& m : original_.mappings) {
      defaults.emplace(m.qxAttr, m.qxDefault.value_or(""));  // the first of a name counts
    }
  }
  int32_t rc = 0;
  attrs = attributeRows(type, &defaults, &rc);
  if (!selectionChange) return;
  mappings.clear();
  if (own) {
    for (const QelncAttrMapping& m : original_.mappings) {
      if (!m.salAttr.empty()) mappings.push_back({m.salAttr, m.qxAttr});
    }
  }
  addFlag = 0;
}

std::vector<std::string> FolderSheetModel::inputAttributes() const {
  std::vector<std::string> out(std::begin(kInputAttributes), std::end(kInputAttributes));
  // An extensionCount of 2 adds "comment.0" and "comment.1".
  for (uint32_t i = 0; i < extensionCount; ++i) out.push_back("comment." + std::to_string(i));
  return out;
}

bool FolderSheetModel::canAddMapping(const std::string& input, const std::string& qx) const {
  if (input.empty() || qx.empty()) return false;
  for (const MappingRow& m : mappings) {
    // Each input attribute and each item attribute may appear in one row only.
    if (m.input == input || m.qx == qx) return false;
  }
  return true;
}

bool FolderSheetModel::addMapping(const std::string& input, const std::string& qx) {
  if (!canAddMapping(input, qx)) return false;
  mappings.push_back({input, qx});
  return true;
}

void FolderSheetModel::removeMapping(size_t row) {
  if (row < mappings.size()) mappings.erase(mappings.begin() + static_cast<ptrdiff_t>(row));
}

void FolderSheetModel::sortMappings(int column) {
  // Sorting the same column again reverses the order; another column starts ascending.
  sortDirection_ = column == sortColumn_ ? -sortDirection_ : 1;
  sortColumn_ = column;
  const int dir = sortDirection_;
  std::stable_sort(mappings.begin(), mappings.end(),
                   [column, dir](const MappingRow& a, const MappingRow& b) {
                     const int c = column == 0 ? compareDigitAware(a.input, b.input)
                                               : compareDigitAware(a.qx, b.qx);
                     // Strictly less in both directions: equal rows give 0 and so false, as the
                     // sort requires.
                     return dir * c < 0;
                   });
}

int FolderSheetModel::setExtensionText(const std::string& text) {
  uint64_t n = 0;
  if (!parseDecimal(text, &n) || n > kMaxExtensions) return QELNQX_IDS_EXTENSION_RANGE;
  extensionCount = static_cast<uint32_t>(n);
  return 0;
}

int FolderSheetModel::applyDefaultRows(const std::vector<AttrRow>& rows) {
  bool ok = true;
  for (const AttrRow& r : rows) {
    if (r.required && r.defaultValue.empty()) ok = false;
    // Stored even when a required default is missing, so the entries are kept while the message is
    // shown.
    defaults[r.name] = r.defaultValue;
  }
  for (AttrRow& a : attrs) {
    auto it = defaults.find(a.name);
    if (it != defaults.end()) a.defaultValue = it->second;
  }
  return ok ? 0 : QELNQX_IDS_REQUIRED_DEFAULT;
}

// Returns -1 when the server call failed, with its error in *rc, and otherwise 0 or a message id.
// addFlag is set after every check has passed.
int FolderSheetModel::leaveDocument(int32_t* rc) {
  *rc = 0;
  if (docType.empty()) return QELNQX_IDS_NO_DOC_ITEM_TYPE;
  int32_t flag = 0, code = 0;
  *rc = QX_isTextSearchable(docType, &flag, &code);
  if (*rc != 0) return -1;
  textFlag = flag != 0;
  for (const AttrRow& a : attrs) {
    if (a.required && a.defaultValue.empty()) return QELNQX_IDS_REQUIRED_DEFAULT;
  }
  addFlag = 1;
  return 0;
}

int FolderSheetModel::checkThumbnails() const {
  uint64_t n = 0;
  if (!parseDecimal(endPageText, &n) || n < 1 || n > 65535) return QELNC_IDS_BAD_THUMB_END;
  return 0;
}

int32_t FolderSheetModel::openLibraries() {
  int32_t code = 0;
  int32_t rc = QX_listMimeTypes(&mimeTypes, &code);
  if (rc != 0) mimeTypes.clear();
  int32_t flag = 0;
  // Asked even if the MIME types failed, and the first failure is the one returned. A failure here
  // counts as not searchable, so activateLibraries switches text off in every library.
  const int32_t text = QX_isTextSearchable(docType, &flag, &code);
  textFlag = text == 0 && flag != 0;
  activateLibraries();
  return rc != 0 ? rc : text;
}

void FolderSheetModel::activateLibraries() {
  if (textFlag) return;
  for (QelncDllInfo& d : libraries) d.textEnable = 0;
}

std::string FolderSheetModel::mimeName(uint32_t id) const {
  for (const QxMimeType& m : mimeTypes) {
    if (m.id == id) return m.displayName;
  }
  return {};
}

int FolderSheetModel::checkAll() const {
  if (const int m = checkDestination(); m != 0) return m;
  return checkThumbnails();
}

int FolderSheetModel::apply(QelncFolderInfo* r) const {
  if (addFlag == 0) return QELNQX_IDS_DOCUMENT_FIRST;
  // Starting from a copy keeps the record's other values, and *r is not touched until the new
  // record is complete.
  QelncFolderInfo out = original_;
  uint64_t id = 0;
  if (parseDecimal(idText, &id) && id <= qelnc::kQelncFolderIdMax) out.id = static_cast<uint32_t>(id);
  out.folderName = name.substr(0, kQelncTextMax);
  out.fldQxClassName = folderType;
  out.fldQxItemId = itemId;
  out.fldQxItemPid = pidOf(itemId);
  out.attrExtCount = extensionCount;
  out.pagesPerQxdoc = perPage ? 1 : 0;
  // The mappings follow list 1016: every attribute of the item type with its default, and
  // the input attribute of the first mapping row naming it.
  out.mappings.clear();
  for (const AttrRow& a : attrs) {
    std::string input;
    for (const MappingRow& m : mappings) {
      if (m.qx == a.name) {
        input = m.input;
        break;
      }
    }
    // An attribute with neither an input nor a default gets no entry. One with a default alone is
    // stored with an empty input, which the constructor skips when it builds the mapping rows.
    if (!input.empty() || !a.defaultValue.empty()) {
      out.mappings.push_back({input, a.name, a.defaultValue});
    }
  }
  out.docQxClassName = docType.substr(0, 79);
  const std::vector<FormatRow> offered = formats();
  // formatRow counts in the filtered list, so the same filter is applied here; a row out of range
  // keeps the record's format.
  if (formatRow >= 0 && static_cast<size_t>(formatRow) < offered.size()) {
    out.targetDataFormatB = offered[static_cast<size_t>(formatRow)].b;
    out.targetDataFormatC = offered[static_cast<size_t>(formatRow)].c;
  }
  out.thumbCreate = thumbCreate ? 1 : 0;
  if (sizeRow >= 0 && static_cast<size_t>(sizeRow) < std::size(kThumbSizes)) {
    out.thumbScale = kThumbSizes[sizeRow].first;
  }
  out.thumbAll = thumbAll ? 1 : 0;
  uint64_t end = 0;
  if (parseDecimal(endPageText, &end) && end <= 65535) {
    out.thumbEndPage = static_cast<uint32_t>(end);
  }
  out.dlls = libraries;
  qelnc::assignPartIds(&out);
  qelnc::syncDescription(&out);
  *r = std::move(out);
  return 0;
}

std::vector<QxMimeType> LibraryModel::sortedMimeTypes(const std::vector<QxMimeType>& list) {
  std::vector<QxMimeType> out = list;
  std::stable_sort(out.begin(), out.end(), [](const QxMimeType& a, const QxMimeType& b) {
    return a.displayName < b.displayName;
  });
  return out;
}

// mimeRow is an index into sorted, so apply must be given the same list in the same order.
LibraryModel LibraryModel::open(const QelncDllInfo& entry, const std::vector<QxMimeType>& sorted,
                                bool textFlag) {
  LibraryModel m;
  m.filename = entry.filename;
  m.param = entry.param;
  for (size_t i = 0; i < sorted.size(); ++i) {
    // A dataFormat of 0 counts as no MIME type and selects no row.
    if (entry.dataFormat != 0 && sorted[i].id == entry.dataFormat) m.mimeRow = static_cast<int>(i);
  }
  m.textEnable = textFlag && !entry.filename.empty() && entry.textEnable.value_or(0) != 0;
  return m;
}

int LibraryModel::check() const { return qelnc::checkLibraryFile(filename); }

void LibraryModel::apply(const std::vector<QxMimeType>& sorted, bool textFlag,
                         QelncDllInfo* entry) const {
  entry->filename = filename;
  // With no valid row the entry keeps its dataFormat.
  if (mimeRow >= 0 && static_cast<size_t>(mimeRow) < sorted.size()) {
    entry->dataFormat = sorted[static_cast<size_t>(mimeRow)].id;
  }
  entry->param = param.substr(0, kQelncTextMax);
  entry->textEnable = textFlag && textEnable ? 1 : 0;
}

// Returns the edited values that differ from the first initial value of the same name, in edited
// order. With A=1, B=2 at first and A=1, B=3, C=4 after editing, the result is B=3; C is left out
// because it has no initial value.
QxValueList collectChangedValues(const QxValueList& edited, const QxValueList& initial) {
  QxValueList out;
  for (const auto& e : edited) {
    for (const auto& i : initial) {
      if (i.first != e.first) continue;
      if (i.second != e.second) out.push_back(e);
      break;
    }
  }
  return out;
}

}  // namespace qelnqx
