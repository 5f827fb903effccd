// qelwqlst.h - the file cabinet's folders: the folder record QelwqFolderInfo, the folder list
// QelwqFolderList that keys them by number and mirrors each in its registry key under
// "...\FileCabinet\Folder List\<n>", and the file-list entry QelwqFileInfo of a store.
//
// A QelwqFolderList is not thread-safe: the cabinet guards its running list with its mutex;
// the configuration entries use lists of their own. The registry is safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qelwqopt.h"

inline constexpr const char* kQelwqFolderListKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet\\"
    "Folder List";

// Folder numbers the search for a free number hands out.
inline constexpr uint32_t kQelwqFirstFolderId = 0x1000;  // 4096
inline constexpr uint32_t kQelwqLastFolderId = 0x1FFF;   // 8191

// The longest texts of the record, in bytes without the terminator (the registry sizes less 1).
inline constexpr size_t kQelwqPathMax = 260;
inline constexpr size_t kQelwqUserStringMax = 8;
inline constexpr size_t kQelwqExtensionMax = 3;
inline constexpr size_t kQelwqNotificationListMax = 1024;

struct QelwqFolderInfo {
  QelwqFolderInfo();                             // folder number 0, EXEWait 1
  explicit QelwqFolderInfo(unsigned long folder);  // number and FolderID set, EXEWait 0

  uint32_t folderNumber = 0;
  QelDfFolderDescription FolderDesc;  // FolderID, owner (the target path), comment (the name)
  uint32_t NextDocId = 1;             // where the search for a free document number starts
  std::string TargetDirectory;
  uint32_t DataFileName = 0;  // 0 number, 1 date and time, 2 UserString and number, 3 comment
  std::string UserString;
  uint32_t DataFormat = 0;   // 0 one multi-page TIFF, 1 a file per page, 2 as delivered
  uint32_t DocDescFile = 0;  // nonzero: write "<n>.DSC"
  std::string DLLName;
  std::string DLLExtension;
  uint32_t DLLFormat = 0;  // kept, saved and exported; the store does not use it
  std::string DLLParam;
  std::string EXEName;
  std::string EXEParam;
  std::string EXEWorkDir;
  uint32_t EXEWait = 0;
  uint32_t EXECheckRC = 0;
  uint32_t EXETimeout = 300;  // seconds; 0 waits without limit
  uint32_t ReceiptNotification = 0;
  std::string NotificationList;  // comma-separated names
};

// One data file of a document being stored.
struct QelwqFileInfo {
  QelwqFileInfo() = default;
  uint32_t page = 0;
  qelwdDBD dbd{};    // its DataFormatCode is the file's format
  std::string path;
};

class QelwqFolderList {
 public:
  // nextFolderId: where the search for a free folder number starts (the settings' field, memory
  // only); null: the list keeps its own.
  explicit QelwqFolderList(uint32_t* nextFolderId = nullptr);

  // Loads every folder key of the registry into the list (which is emptied first). A key that
  // is not a decimal number, cannot be opened, lacks a value or holds a value of the wrong type
  // or size is skipped and traced ("registry : open error", "folder <n> skipped: value %s") and
  // the load goes on with the next key. Raises the next folder id above every FolderID loaded.
  // True when at least one folder was loaded.
  bool initList();

  // Gives a record numbered 0 a free number (false when none is free, nothing inserted); refuses
  // a number already in the list (false, nothing written); otherwise inserts the record (the
  // list owns it) and writes its whole key in one registry transaction. True only when the key
  // was written; a record whose key could not be written stays in the list.
  bool addFolder(std::unique_ptr<QelwqFolderInfo> record);
  // Rewrites the key of a folder whose key exists, in one transaction, from the record in the
  // list of that number (changed in place by the caller). False when the folder or its key is
  // missing or a write failed (the key is then as it was).
  bool modifyFolder(uint32_t folder);
  // Deletes the folder's key (with its values); only then removes the record. False when the
  // folder is not in the list or its key could not be deleted.
  bool deleteFolder(uint32_t folder);
  // Replaces the folder of the record's number, which must be in the list: its key is rewritten
  // in one transaction first, and only when that worked does the record take the old one's
  // place. False (list and key as they were) when the folder is missing or the write failed.
  bool replaceFolder(std::unique_ptr<QelwqFolderInfo> record);
  // Removes the record from the list only (its key is not touched).
  void dropFolder(uint32_t folder) { folders_.erase(folder); }
  // deleteFolder for every folder; true.
  bool deleteAllFolder();
  // A free folder number: from the next folder id (at least 4096) up to 8191, then from 4096
  // below the next folder id. True with *out set and the next folder id moved past it.
  bool getNextFolderId(uint32_t* out);

  QelwqFolderInfo* find(uint32_t folder);
  const QelwqFolderInfo* find(uint32_t folder) const;
  size_t size() const { return folders_.size(); }
  // The folder numbers in ascending order.
  std::vector<uint32_t> numbers() const;
  // The FolderDesc of every folder in ascending number.
  std::vector<QelDfFolderDescription> descriptions() const;

 private:
  uint32_t& nextId() { return nextFolderId_ != nullptr ? *nextFolderId_ : ownNextId_; }
  std::map<uint32_t, std::unique_ptr<QelwqFolderInfo>> folders_;
  uint32_t* nextFolderId_;
  uint32_t ownNextId_ = 0;
};

namespace qelwq {

// The registry key of one folder.
std::string folderKey(uint32_t folder);

// Writes the nineteen values of the record into its key, in the order operators and the
// settings export know, inside one transaction. True when all were written and committed.
bool writeFolderKey(const QelwqFolderInfo& record);

// Writes only NextDocId of an existing folder key (after a store). False when the key is gone.
bool saveNextDocId(uint32_t folder, uint32_t nextDocId);

}  // namespace qelwq
