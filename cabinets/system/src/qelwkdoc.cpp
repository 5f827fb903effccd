// qelwkdoc.cpp - document lists, deletion, change of texts, moves and the deletion of
// everything.
#include "qelwkdat.h"
#include "qelwkdoc.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "qelwkopt.h"
#include "qelwktrc.h"

namespace qelwk {
namespace {

constexpr const char* kModule = "qelwkdoc";

// Removes data files whose entry is already gone; a file that cannot be removed is passed
// over.
void removeFiles(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    forgetDataFile(f);
    if (::unlink(f.c_str()) != 0 && errno != ENOENT)
      QELWL_TRACE(kModule, __LINE__, "DeleteDoc(int,int)", 3, "data file not removed [%s]",
                  f.c_str());
  }
}

bool checkFolder(int folder, const char* sig) {
  if (folderIndex(folder) >= 0) return true;
  QELWL_TRACE(kModule, __LINE__, sig, 1, "folder not found");
  return false;
}

}  // namespace

int listStep(Index& index, QelwkSCBListFolderDoc* block, bool first, int folder, int* count,
             QelDfDocDescription* out) {
  static constexpr const char* kSig = "GetDocDescription(int,int*,int*,QelDfDocDescription*)";
  if (folder < 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "unknown data handle");
    return QELDF_RC_UNKNOWN_HANDLE;
  }
  if (*count < 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "open error");
    return QELDF_RC_OPEN_FAILED;
  }
  if (out == nullptr && *count > 0) return QELDF_RC_NO_HANDLE;
  if (first) {
    int num = 0;
    int rc = index.getDocNum(&num, folder);
    if (rc != QELDF_RC_OK) return rc;
    std::vector<QelDfDocDescription> snapshot;
    rc = index.getDocList(&num, &snapshot, folder);
    if (rc != QELDF_RC_OK) return rc;
    block->snapshot = std::move(snapshot);
    block->total = block->snapshot.size();
    block->delivered = 0;
  }
  const std::size_t left = block->total - block->delivered;
  const std::size_t n = std::min(static_cast<std::size_t>(*count), left);
  std::copy_n(block->snapshot.begin() + static_cast<std::ptrdiff_t>(block->delivered), n, out);
  block->delivered += n;
  *count = static_cast<int>(n);
  if (block->delivered < block->total) return QELDF_RC_OK;
  releaseList(block);
  return QELDF_RC_FINISHED;
}

void releaseList(QelwkSCBListFolderDoc* block) {
  block->snapshot.clear();
  block->snapshot.shrink_to_fit();
}

int deleteDoc(Index& index, int folder, int doc) {
  static constexpr const char* kSig = "DeleteDoc(int,int)";
  if (!checkFolder(folder, kSig)) return QELDF_RC_NO_FOLDER;
  std::vector<std::string> files;
  int rc;
  if (folder == QELDF_FOLDER_ERROR_MESSAGE) {
    rc = index.removeRecord(doc, &files);
  } else {
    bool kept = false;
    rc = index.removeDoc(doc, folder, folder == QELDF_FOLDER_ERROR_DOCUMENT, &files, &kept);
  }
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "getDocDesc fail, rc [%d]", rc);
    return rc;
  }
  removeFiles(files);
  return QELDF_RC_OK;
}

int deleteDocAll(Index& index, int folder, int doc) {
  static constexpr const char* kSig = "DeleteDocAll(int,int)";
  if (!checkFolder(folder, kSig)) return QELDF_RC_NO_FOLDER;
  std::vector<std::string> files;
  bool kept = false;
  const int rc = index.removeDoc(doc, folder, false, &files, &kept);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "getDocDesc fail, rc [%d]", rc);
    return rc;
  }
  removeFiles(files);
  return QELDF_RC_OK;
}

int changeDocDesc(Index& index, int folder, int doc, const char* owner, int ownerLen,
                  const char* comment, int commentLen) {
  static constexpr const char* kSig = "ChangeDocDesc(int,int,char*,int,char*,int)";
  if (!checkFolder(folder, kSig)) return QELDF_RC_NO_FOLDER;
  if (owner == nullptr) ownerLen = 0;
  if (comment == nullptr) commentLen = 0;
  const int rc = index.changeDocDesc(doc, folder, owner, ownerLen, comment, commentLen);
  if (rc != QELDF_RC_OK)
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "ChangeDocDesc failed rc = %d", rc);
  return rc;
}

int moveDoc(Index& index, int srcFolder, int doc, int dstFolder, int* newDoc) {
  static constexpr const char* kSig = "MoveDoc(int,int,int,BOOL,int*)";
  if (!checkFolder(srcFolder, kSig) || !checkFolder(dstFolder, kSig))
    return QELDF_RC_NO_FOLDER;
  if (dstFolder == QELDF_FOLDER_ERROR_MESSAGE) {
    // A record is made by a store, which counts its reference; a moved document would hold
    // none.
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "no document can be moved into folder [%d]",
                dstFolder);
    return QELDF_RC_DOC_UNSUPPORTED;
  }
  int moved = 0;
  const int rc = index.moveDoc(srcFolder, doc, dstFolder, &moved);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "moveDocPath error");
    return rc;
  }
  if (newDoc != nullptr) *newDoc = moved;
  return QELDF_RC_OK;
}

int deleteAll(Index& index) {
  static constexpr const char* kSig = "DeleteAll()";
  QelwkOptions own;
  int rc = loadOptions(index.registry(), &own);
  if (rc != QELDF_RC_OK) return rc;
  // Every folder is emptied as far as it can be; the first failure is the result.
  int first = QELDF_RC_OK;
  auto note = [&](int r) {
    if (r != QELDF_RC_OK && first == QELDF_RC_OK) first = r;
  };
  for (const FolderInfo& f : kFolders) {
    int num = 0;
    rc = index.getDocNum(&num, f.number);
    std::vector<QelDfDocDescription> list;
    std::vector<int> numbers;
    std::vector<int> unreadable;
    if (rc == QELDF_RC_OK) rc = index.getDocList(&num, &list, f.number, &numbers, &unreadable);
    if (rc != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "folder [%d] not listed, rc [%d]", f.number, rc);
      note(rc);
      continue;
    }
    // By the number of each entry: a moved document's description keeps its old number. An
    // unreadable entry goes too, with what it names.
    numbers.insert(numbers.end(), unreadable.begin(), unreadable.end());
    for (int doc : numbers) {
      rc = deleteDocAll(index, f.number, doc);
      if (rc != QELDF_RC_OK) {
        QELWL_TRACE(kModule, __LINE__, kSig, 1, "DeleteDocAll fail, document [%d], rc [%d]", doc,
                    rc);
        note(rc);
      }
    }
    // Entries that never became complete go with their files: everything is being deleted.
    std::vector<int> incomplete;
    std::set<std::string> named;
    rc = index.scanEntries(f.number, &incomplete, &named);
    note(rc);
    for (int doc : incomplete) {
      std::vector<std::string> files;
      rc = index.removeIncomplete(doc, f.number, &files);
      note(rc);
      removeFiles(files);
    }
  }
  return first;
}

}  // namespace qelwk
