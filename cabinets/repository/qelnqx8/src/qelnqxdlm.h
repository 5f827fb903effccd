// qelnqxdlm.h - the Qt-free models of the version-8 cabinet's folder property sheet: page 102
// (destination: the folder item chosen by item type from a search, created, changed and deleted
// through dialog 107), 103 (document: item type, mappings with the extension attributes,
// defaults through dialogs 109 and 110), 104 (thumbnails), 105 (conversion libraries typed by
// MIME type) and dialog 106 (one library). The sheet edits a working copy of one folder record;
// apply() writes the pages' fields into the record only when the sheet is confirmed, so Cancel
// changes nothing.
//
// Each check returns 0 or the id of the message the page shows (the page then stays). The
// repository calls go through the connector layer. Not thread-safe; used on the thread that
// owns the windows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qelnclst.h"
#include "qelnqxcon.h"

namespace qelnqx {

// The data formats page 103 offers: {targetDataFormatB, targetDataFormatC, string, per page}.
struct FormatRow {
  uint32_t b, c;
  int textId;
  bool perPage;
};
inline constexpr FormatRow kFormatRows[] = {{0, 12, 180, false}, {1, 10, 181, true}};
// The thumbnail sizes of page 104: {thumbScale, string}.
inline constexpr std::pair<uint32_t, int> kThumbSizes[] = {{10, 182}, {25, 183}, {50, 184}};

// One row of the repository attribute list (1016) and of dialog 110.
struct AttrRow {
  std::string name;
  bool required = false;
  std::string typeName;
  std::string defaultValue;
};

// One row of the mapping list (1020).
struct MappingRow {
  std::string input, qx;
};

// Byte order, except that two texts ending in digits that agree before their digits compare by
// the number the digits form ("a2" before "a10"). <0, 0, >0.
int compareDigitAware(const std::string& a, const std::string& b);

// The name shown for an attribute type: 1..9 "VSTRING" .. "TIMESTAMP", 10 "DOUBLE", any other
// "UNDEFINED".
std::string attributeTypeName(int type);

// The repository attribute rows of an item type (ascending attribute id): a default from the
// table when it has the name, else the definition's, which then joins the table. Empty when
// the definitions cannot be read (*rc then holds the failure).
std::vector<AttrRow> attributeRows(const std::string& itemType,
                                   std::map<std::string, std::string>* defaults, int32_t* rc);

class FolderSheetModel {
 public:
  // record: the folder being edited (a new one for Add: isNew). list: the configured folders.
  FolderSheetModel(const QelncFolderInfo& record, const QelncFolderList& list, bool isNew,
                   int libraryLimit);

  // ---- Page 102 ----
  std::string idText;       // the folder id field (read-only for an existing folder)
  std::string name;         // at most 1024 bytes
  std::string folderType;   // the item type chosen ("" none)
  std::string itemId;       // the selected folder item ("" none)
  bool idEditable() const { return isNew_; }
  // The item types to choose from (empty when the list fails).
  std::vector<std::string> itemTypes() const;
  // The folder search of the chosen type: the item-id table is refilled with the hits. The
  // columns are the type's attribute names. 0 or the repository's failure (the rows then empty).
  int32_t search(std::vector<std::string>* columns, std::vector<QxFolderHit>* rows);
  // The PID of an item id from the last search or a created item ("" when unknown).
  std::string pidOf(const std::string& id) const;
  void notePid(const std::string& id, const std::string& pid) { pids_[id] = pid; }
  // Leaving page 102: the id (unless it is the record's own): a decimal number 1..2147483647,
  // not a system folder's nor another cabinet's (230), not configured (217); a type (209); a
  // folder item (210).
  int checkDestination() const;
  // The question before the folder item is deleted: 211 naming the configured folder that uses
  // its PID, else 220 when documents are filed in it, else 212. *rc: the count's failure (the
  // question is then empty).
  std::string deleteQuestion(const std::string& id, int32_t* rc) const;

  // ---- Page 103 ----
  bool perPage = false;
  int formatRow = 0;
  std::string docType;                         // the item type in 1015
  uint32_t extensionCount = 0;
  std::map<std::string, std::string> defaults; // the default table
  std::vector<AttrRow> attrs;                  // list 1016
  std::vector<MappingRow> mappings;            // list 1020
  bool textFlag = false;                       // docType is text-searchable
  // 0: not yet passed its checks (a new folder), 1: passed (or an existing folder).
  int addFlag = 0;
  std::vector<FormatRow> formats() const;
  void setPerPage(bool on, bool* notice);
  // Choosing the document's item type: the default table is seeded from the record for the
  // record's own type, list 1016 rebuilt; on a selection change the mapping list is emptied
  // (the record's again for its own type) and the add flag cleared.
  void chooseDocType(const std::string& type, bool selectionChange);
  // The input attribute list (1017): the six, then comment.0 .. comment.<count-1>.
  std::vector<std::string> inputAttributes() const;
  bool canAddMapping(const std::string& input, const std::string& qx) const;
  bool addMapping(const std::string& input, const std::string& qx);
  void removeMapping(size_t row);
  // Sorts the mapping list by column 0 or 1; the same column again reverses.
  void sortMappings(int column);
  // Dialog 109's OK: the count's decimal text; 224 unless 0..64.
  int setExtensionText(const std::string& text);
  // Dialog 110's OK on its rows: every (name, default) joins the table; 221 when a required
  // row has no default (the rows are taken all the same, the dialog stays).
  int applyDefaultRows(const std::vector<AttrRow>& rows);
  // Leaving page 103: 223 without a type, the text flag's failure as -1 (the error box has
  // been left to the caller: *rc), 221 when a required attribute has no default; else the add
  // flag becomes 1.
  int leaveDocument(int32_t* rc);

  // ---- Page 104 ----
  bool thumbCreate = true;
  int sizeRow = 0;
  bool thumbAll = false;
  std::string endPageText;
  int checkThumbnails() const;  // 216 unless the end page is 1..65535

  // ---- Page 105 ----
  std::vector<QelncDllInfo> libraries;
  std::vector<QxMimeType> mimeTypes;
  // Opening page 105: the MIME list and the text flag of the record's item type; 0 or the
  // first failure (*what names the call).
  int32_t openLibraries();
  // Each time page 105 becomes active: without the text flag no library is text-searchable.
  void activateLibraries();
  bool canAddLibrary() const { return libraries.size() < static_cast<size_t>(libraryLimit_); }
  // The display name of a MIME id ("" when the list lacks it).
  std::string mimeName(uint32_t id) const;

  // Every page's check in page order; 0 or the first message id.
  int checkAll() const;
  // Writes the pages into *record: 0, or 222 (nothing written) while the document page has not
  // passed its checks.
  int apply(QelncFolderInfo* record) const;

 private:
  QelncFolderInfo original_;
  const QelncFolderList& list_;
  bool isNew_;
  int libraryLimit_;
  std::map<std::string, std::string> pids_;  // the item-id table
  int sortColumn_ = -1;
  int sortDirection_ = 1;
};

// Dialog 106 over one library entry.
struct LibraryModel {
  std::string filename;
  int mimeRow = -1;  // row in sortedMimeTypes, -1 none
  std::string param;
  bool textEnable = false;
  bool okEnabled() const { return !filename.empty(); }
  // The MIME types by display name in byte order.
  static std::vector<QxMimeType> sortedMimeTypes(const std::vector<QxMimeType>& list);
  // The dialog opened on entry: its file, its type's row, its parameter, and the text check
  // box (marked only with the text flag, a file name and textEnable).
  static LibraryModel open(const QelncDllInfo& entry, const std::vector<QxMimeType>& sorted,
                           bool textFlag);
  // 0, or 214 unless the file name names an existing file.
  int check() const;
  // Writes the fields into *entry: the MIME id of the chosen row (unchanged when none).
  void apply(const std::vector<QxMimeType>& sorted, bool textFlag, QelncDllInfo* entry) const;
};

// Dialog 107: of the edited (name, value) pairs, those whose value differs from the initial
// value of the same name.
QxValueList collectChangedValues(const QxValueList& edited, const QxValueList& initial);

}  // namespace qelnqx
