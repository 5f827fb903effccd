// qelnclst.h - the folder list of one repository server (QelncFolderList): the records of the
// folders defined for that server, in ascending id, kept in step with their folder keys.
//
// Not thread-safe: the cabinet guards its running list with its mutex; configuration, export
// and import use lists of their own.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qelncfld.h"

class QelncFolderList {
 public:
  // Remembers the server and adds every folder key of it from the registry. True when the keys
  // were walked; false (trace "RegOpenKeyEx:%s") when "Servers" or the server key is missing.
  bool initList(const std::string& server, const QelncOptions& options);
  const std::string& server() const { return server_; }

  // A record with id 0 first takes getNextFolderId (none free: nothing is added). Inserts a
  // copy under its id (an id present keeps its record) and writes its key. The write's result,
  // 0, or -1 when nothing was added (no free id, or the id is present).
  int addFolder(QelncFolderInfo record, uint32_t* nextFolderId);
  // Deletes the folder key with its subkeys, then the record; false (record kept) when the key
  // cannot be deleted.
  bool deleteFolder(uint32_t id);
  // Replaces the record of its id and rewrites its key. The write's result; -1 when the id is
  // not in the list (nothing changes).
  int modifyFolder(const QelncFolderInfo& record);
  // Replaces the folder of the record's id whole: its key is deleted and written again in one
  // registry transaction (a failing write keeps the old key and record). The write's result;
  // -1 when the id is not in the list.
  int replaceFolder(const QelncFolderInfo& record);
  // The first free id of 4096..8191 from *nextFolderId (raised to 4096), wrapping round to
  // 4096; *nextFolderId becomes the id + 1. False when all are taken.
  bool getNextFolderId(uint32_t* nextFolderId, uint32_t* id) const;

  const QelncFolderInfo* findFolderById(uint32_t id) const;
  QelncFolderInfo* findFolderById(uint32_t id);
  // The record whose fldQxItemId is exactly the text, or null.
  const QelncFolderInfo* findFolderByItemId(const std::string& itemId) const;
  bool containsFolder(uint32_t id) const { return folders_.count(id) != 0; }
  size_t size() const { return folders_.size(); }
  const std::map<uint32_t, QelncFolderInfo>& folders() const { return folders_; }
  void clear() { folders_.clear(); }

 private:
  std::string server_;
  std::map<uint32_t, QelncFolderInfo> folders_;
};
