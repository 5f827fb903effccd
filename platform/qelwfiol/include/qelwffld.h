// qelwffld.h - the folder list: every folder of the initialised cabinets, keyed by folder
// number, with the FioId of the cabinet that owns it. The state machine routes every folder
// number to its cabinet through it; the document manager rebuilds it at each start.
//
// Threads: safe from any thread. Readers (find, fioIdOf, contains, snapshot) may run at the same
// time as each other and as writers; every read copies out, so a reader never sees an element
// half changed. No method throws: an allocation failure is reported as false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One folder. In memory only.
struct QelwfFolderInfo {
  uint32_t folderId = 0;  // folder number, the key
  uint32_t FioId = 0;     // the owning cabinet's key in the cabinet list
  std::string owner;      // owner text
  std::string comment;    // comment text: the folder's display name
};

class QelwfFolderList {
 public:
  QelwfFolderList();
  ~QelwfFolderList();
  QelwfFolderList(const QelwfFolderList&) = delete;
  QelwfFolderList& operator=(const QelwfFolderList&) = delete;

  // Copies the element in. False when its folder number is already in the list (nothing
  // changes) or memory runs out.
  bool addFolder(const QelwfFolderInfo& folder);
  // The same for a pointer; a null pointer adds nothing (false).
  bool addFolder(const QelwfFolderInfo* folder) { return folder != nullptr && addFolder(*folder); }
  // Removes the folder; false when it is not in the list.
  bool deleteFolder(uint32_t folderId);
  // Replaces owner and comment of a folder in place; false when it is not in the list.
  bool updateFolder(uint32_t folderId, const std::string& owner, const std::string& comment);
  // Empties the list.
  void clear();

  // Copies the folder into *out; false when it is not in the list (*out unchanged).
  bool findFolder(uint32_t folderId, QelwfFolderInfo* out) const;
  // The FioId of the folder's cabinet, 0 when the folder is not in the list.
  uint32_t fioIdOf(uint32_t folderId) const;
  bool contains(uint32_t folderId) const;
  size_t count() const;
  // Every folder in ascending folder number (the list's order); empty when memory runs out.
  std::vector<QelwfFolderInfo> snapshot() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
