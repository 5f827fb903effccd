// qelwqdlm.h - the models of the file cabinet's configuration dialogs: the folder list (400),
// the folder registration (300) and its detail (500). Qt-free: the dialogs (qelwqdlg.cpp) only
// show the fields and forward the buttons; the checks are the folder validator's (qelwqchk.h).
//
// Registration edits a working copy of its record; the detail dialog edits that copy (through a
// copy of its own, taken back on its OK), and only the registration's OK, after every check,
// copies it into the record. So Cancel in 300 also drops what 500 accepted. One model belongs
// to one dialog on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelwqlst.h"

namespace qelwq {

// Longest inputs of the controls, in characters.
inline constexpr int kFolderIdMaxChars = 16;
inline constexpr int kNameMaxChars = 1024;
inline constexpr int kDirectoryMaxChars = 256;
inline constexpr int kUserStringMaxChars = 8;
inline constexpr int kFileMaxChars = 260;
inline constexpr int kParamMaxChars = 256;
inline constexpr int kNotifyMaxChars = 256;

// Dialog 300's fields; a list position of -1 is "nothing chosen".
struct RegistrationFields {
  std::string folderId;   // 312
  bool folderIdReadOnly = false;
  std::string name;       // 308, the display name
  std::string target;     // 311
  int dataFormat = -1;    // 305: DataFormat 0..2
  int nameFormat = -1;    // 304: DataFileName 0..3
  std::string userString; // 303
  bool docDescFile = false;  // 306
};

// Dialog 500's fields.
struct DetailFields {
  std::string library;      // 502
  int libraryFormat = -1;   // 505: position in kQelwqLibraryFormats
  std::string libraryParam; // 507
  std::string application;  // 512
  std::string applicationParam;  // 515
  std::string workDirectory;     // 517
  bool wait = false;             // 519
  bool checkExitCode = false;    // 523
  std::string timeout;           // 521, as typed
  bool notify = false;           // 532
  std::string notificationList;  // 534
};

// Which controls of dialog 500 are enabled.
struct DetailGroups {
  bool library = false;       // 505, 507: a library is named
  bool application = false;   // 515, 517, 518, 519, 523, 521, 522: an application is named
  bool notification = false;  // 534: "Notify?" is ticked
};

class FolderDetail {
 public:
  // The record (the registration's working copy) must outlive the model.
  explicit FolderDetail(QelwqFolderInfo* record) : record_(record) {}
  DetailFields fields() const;
  static DetailGroups groups(const DetailFields& f);
  // OK: the checks in order (106, 107; 108, 109, 110, 116); 0 when they pass and the record was
  // changed, else the message id with the record unchanged. A library or application that is
  // not named leaves its other fields as they were. A time-out that is not a number counts as 0.
  int accept(const DetailFields& f);

 private:
  QelwqFolderInfo* record_;
};

class FolderRegistration {
 public:
  // record: a new record (number 0: the number field is editable) or one of list (read-only
  // number). Both must outlive the model.
  FolderRegistration(QelwqFolderInfo* record, const QelwqFolderList* list);
  RegistrationFields fields() const;
  static bool userStringEnabled(int nameFormat) { return nameFormat == 2; }
  // The copy dialog 500 edits.
  QelwqFolderInfo* working() { return &work_; }
  // OK: the checks in order (101, 115, 102, 104, 114, 103, 105, 113); 0 when they pass and the
  // working copy went into the record, else the message id with the record unchanged.
  int accept(const RegistrationFields& f);

 private:
  QelwqFolderInfo* record_;
  const QelwqFolderList* list_;
  QelwqFolderInfo work_;
  bool isNew_;
};

// A row of dialog 400.
struct FolderRow {
  uint32_t folder = 0;
  std::string id, name, target;
};

// Dialog 400 over a folder list: every change is written to the registry at once.
class FolderListModel {
 public:
  explicit FolderListModel(QelwqFolderList* list) : list_(list) {}
  std::vector<FolderRow> rows() const;
  // Add: a record with QelwqFolderInfo() defaults (EXEWait 1, EXETimeout 300, NextDocId 1).
  static QelwqFolderInfo newRecord() { return QelwqFolderInfo(); }
  // After dialog 300's OK on a new record: stamps the creation time and inserts it (key
  // written). False when the key could not be written (the list then drops the record).
  bool add(const QelwqFolderInfo& record);
  // After dialog 300's OK on a copy of a record of the list: rewrites its key, and only when
  // that worked does the copy replace the record (a failed write changes nothing).
  bool modify(const QelwqFolderInfo& record);
  bool remove(uint32_t folder);
  QelwqFolderInfo* record(uint32_t folder) { return list_->find(folder); }
  const QelwqFolderList& list() const { return *list_; }
  // The delete question's text for a row (string 125 with the number, and the name where the
  // text has a place for it).
  static std::string deleteQuestion(const FolderRow& row);

 private:
  QelwqFolderList* list_;
};

}  // namespace qelwq
