// qelwpdlm.h - the models of the print cabinet's configuration dialogs: the printer folder list
// (200), the printer folder (300) and the printer properties. Qt-free: the dialogs
// (qelwpdlg.cpp) only show the fields and forward the buttons. One model belongs to one dialog
// on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelprt.h"
#include "qelwplst.h"

namespace qelwp {

inline constexpr int kFolderIdMaxChars = 16;
inline constexpr int kTextMaxChars = 1024;

// A row of dialog 200.
struct FolderRow {
  uint32_t folder = 0;
  std::string id, name, printer, paper, quality;
};

// Dialog 200 over a folder list: every change is written to the registry at once.
class FolderListModel {
 public:
  explicit FolderListModel(QelwpFolderList* list) : list_(list) {}
  std::vector<FolderRow> rows() const;
  // After dialog 300's OK on a new record: stamps the creation time and adds it (key written).
  bool add(const QelwpFolderInfo& record);
  // After dialog 300's OK on a copy of a folder: the copy replaces it, key first.
  bool modify(const QelwpFolderInfo& record);
  bool remove(uint32_t folder) { return list_->deleteFolder(folder); }
  QelwpFolderInfo* record(uint32_t folder) { return list_->find(folder); }
  const QelwpFolderList& list() const { return *list_; }
  // String 121 with the row's number and name.
  static std::string deleteQuestion(const FolderRow& row);

 private:
  QelwpFolderList* list_;
};

// Dialog 300's fields; a printer position of -1 is "none chosen".
struct PrinterFolderFields {
  std::string folderId;  // 301
  bool folderIdEnabled = true;
  bool folderIdReadOnly = false;
  std::string owner;     // 302
  std::string comment;   // 303
  int printer = -1;      // 307
  bool fitToPaper = true;  // 309 (else 308, original size)
  bool autoPaper = false;  // 306
  bool sizes[5] = {};      // 312..316: A5, B5, A4, B4, A3
};

class PrinterFolderModel {
 public:
  // record: a new record (number 0) or a copy of one of list; both outlive the model.
  PrinterFolderModel(QelwpFolderInfo* record, const QelwpFolderList* list,
                     std::vector<qelprt::PrinterInfo> printers);
  PrinterFolderFields fields() const;
  const std::vector<qelprt::PrinterInfo>& printers() const { return printers_; }
  // The settings of a printer entry for the rest of the dialog (its defaults, or the folder's
  // stored settings for the folder's printer), and their replacement after Properties' OK.
  const qelprt::DevMode& settings(int printer) const { return settings_.at(printer); }
  void setSettings(int printer, const qelprt::DevMode& dm) { settings_.at(printer) = dm; }
  // OK: the checks in order (101, 106 for a new folder, 133, 102); 0 when they pass and the
  // record was changed, else the message id with the record as it was.
  int accept(const PrinterFolderFields& f);

 private:
  QelwpFolderInfo* record_;
  const QelwpFolderList* list_;
  std::vector<qelprt::PrinterInfo> printers_;
  std::vector<qelprt::DevMode> settings_;
};

// The properties dialog's fields.
struct PropertiesFields {
  int media = -1;        // position in the printer's media; -1 the settings' own paper
  bool landscape = false;
  int resolution = -1;   // position in the printer's resolutions; -1 the printer's default
  int copies = 1;
};

class PropertiesModel {
 public:
  PropertiesModel(const qelprt::PrinterInfo& printer, const qelprt::DevMode& settings)
      : printer_(printer), settings_(settings) {}
  PropertiesFields fields() const;
  // The settings with the fields (copies kept within 1..999).
  qelprt::DevMode apply(const PropertiesFields& f) const;

 private:
  const qelprt::PrinterInfo& printer_;
  qelprt::DevMode settings_;
};

}  // namespace qelwp
