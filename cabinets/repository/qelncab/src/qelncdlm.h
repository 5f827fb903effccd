// qelncdlm.h - the Qt-free models of the version-7 cabinet's folder property sheet: page 102
// (destination), 103 (document), 104 (thumbnails), 105 (conversion libraries) and dialog 106
// (one library). The sheet edits a working copy of one folder record; apply() writes the pages'
// fields into the record only when the sheet is confirmed, so Cancel changes nothing.
//
// Each check returns 0 or the id of the message the page shows (the page then stays). The
// repository calls (index classes, attributes, folder search, content classes) go through the
// client layer. Not thread-safe; used on the thread that owns the windows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "klv.h"
#include "qelnclst.h"
#include "qelncqx.h"

namespace qelnc {

// The data formats page 103 offers: {targetDataFormatB, targetDataFormatC, string, per page}.
struct FormatRow {
  uint32_t b, c;
  int textId;
  bool perPage;
};
inline constexpr FormatRow kFormatRows[] = {{0, 12, 180, false}, {1, 10, 181, true}};
// The thumbnail sizes of page 104: {thumbScale, string}.
inline constexpr std::pair<uint32_t, int> kThumbSizes[] = {{10, 182}, {25, 183}, {50, 184}};
// The input attribute names page 103 offers, in its order.
inline constexpr const char* kInputAttributes[] = {"documentID", "folderID", "owner",
                                                   "comment",    "dataType", "createDateTime"};

class FolderSheetModel {
 public:
  // record: the folder being edited (a new one for Add: isNew). list: the configured folders
  // (their ids count as used). libraryLimit: the settings' limit.
  FolderSheetModel(const QelncFolderInfo& record, const QelncFolderList& list, bool isNew,
                   int libraryLimit);

  // ---- Page 102 ----
  std::string idText;       // the folder id field (read-only for an existing folder)
  std::string name;         // at most 1024 bytes
  std::string folderClass;  // the index class chosen ("" none)
  std::string itemId;       // the selected repository folder ("" none)
  bool idEditable() const { return isNew_; }
  // The index classes to choose from (QX_listIndexClasses; empty when it fails).
  std::vector<std::string> indexClasses() const;
  // The folder search of the chosen class: its columns (attribute names) and rows.
  int32_t search(std::vector<std::string>* columns, std::vector<QxFolderRow>* rows) const;
  // Leaving page 102: the id (unless it is the record's own, or a new folder's left empty,
  // which takes the first free id of 4096..8191): a decimal number 1..2147483647,
  // not a system folder's nor another cabinet's, not configured; a class; a repository folder.
  int checkDestination() const;

  // ---- Page 103 ----
  bool perPage = false;
  int formatRow = 0;        // index into formats()
  std::string documentClass;
  std::vector<QelncAttrMapping> mappings;
  // The rows the format combo offers (only the per-page ones while perPage is set).
  std::vector<FormatRow> formats() const;
  // Ticking or clearing perPage: the shown format stays when it is still offered; otherwise the
  // first row is chosen and, when perPage was ticked, *notice is set (string 213).
  void setPerPage(bool on, bool* notice);
  // A new document class: the mappings are emptied, or the record's again for its own class.
  void setDocumentClass(const std::string& cls);
  // The attribute names of the document class (empty when it fails).
  std::vector<std::string> documentAttributes() const;
  // Add is enabled for a pair whose input and repository attribute are both not yet mapped.
  bool canAddMapping(const std::string& input, const std::string& qx) const;
  bool addMapping(const std::string& input, const std::string& qx);
  void removeMapping(size_t row);

  // ---- Page 104 ----
  bool thumbCreate = true;
  int sizeRow = 0;          // index into kThumbSizes
  bool thumbAll = false;
  std::string endPageText;
  int checkThumbnails() const;  // 216 unless the end page is 1..65535

  // ---- Page 105 ----
  std::vector<QelncDllInfo> libraries;
  bool canAddLibrary() const { return libraries.size() < static_cast<size_t>(libraryLimit_); }

  // Every page's check in page order; 0 or the first message id.
  int checkAll() const;
  // Writes the pages into *record (the sheet was confirmed and checkAll gave 0).
  void apply(QelncFolderInfo* record) const;

 private:
  QelncFolderInfo original_;
  const QelncFolderList& list_;
  bool isNew_;
  int libraryLimit_;
};

// Dialog 106 over one library entry.
struct LibraryModel {
  std::string filename;
  int classRow = -1;  // the chosen content class's list position, -1 none
  std::string param;
  bool okEnabled() const { return !filename.empty(); }
  // 0, or 214 unless the file name names an existing .so.
  int check() const;
  // Writes the fields into *entry: the content class of the chosen row (unchanged when none).
  void apply(const std::map<int, klv::KlvContentClass>& classes, QelncDllInfo* entry) const;
};

// The content classes of the repository by list position, the cabinet's own last.
std::map<int, klv::KlvContentClass> contentClasses();

// The name dialog 107 shows for an attribute type: 1..9 "VSTRING" .. "TIMESTAMP", any other
// "UNDEFINED".
std::string attributeTypeName(int type);

// The question before a repository folder item is deleted: string 211 naming the cabinet
// folder that uses it, else 212.
std::string deleteItemQuestion(const QelncFolderList& list, const std::string& itemId);

// Dialog 107: of the edited (name, value) pairs, those whose value differs from the initial
// pair of the same name (edited names not among the initial ones are left out).
std::vector<QxPair> collectChangedValues(const std::vector<QxPair>& edited,
                                         const std::vector<QxPair>& initial);

}  // namespace qelnc
