// qelwkchg.cpp - changes of whole documents in the index, each one registry transaction:
// removal (ahead of the data files), removal of a record with its reference, change of the
// texts with the reference swap, and the move into another folder.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwkref.h"
#include "qelwkreg.h"
#include "qelwktrc.h"

namespace qelwk {
namespace {

// Edits whole document entries in the registry index. Each edit resolves its folder to an index,
// takes mutex_, opens a transaction and works on the entry's key; a return before the commit drops
// what was written. Paths of data files are read out of an entry before its tree is deleted and
// handed to the caller, since no file is removed here. Reference counts of error documents change
// in the same transaction as the record whose comment names them, so the two cannot drift apart.
// scanEntries only reads, with neither mutex_ nor a transaction.
constexpr const char* kModule = "qelwkreg";

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// Reads the `DocDesc` of an open key; false when it is missing or not a description.
bool readDesc(qelreg::Registry& reg, const std::string& key, QelDfDocDescription* desc) {
  std::vector<uint8_t> bytes;
  // The size must match exactly, because the copy below fills the whole structure from these
  // bytes; a shorter or longer value counts as unreadable.
  if (reg.getBinary(key, "DocDesc", &bytes) != qelreg::kOk || bytes.size() != sizeof *desc)
    return false;
  std::memcpy(desc, bytes.data(), sizeof *desc);
  return true;
}

// The block count of a stored description as a loop bound (outside input: never negative).
int blocksOf(const QelDfDocDescription& d) {
  // A stored count of -3 gives 0, so a loop from 1 to the count does not run.
  const int32_t n = d.DocBlockNum;
  return n < 0 ? 0 : n;
}

// The block number of a value name "DataFile<n>" (any case, n without leading zeros), or 0
// when the name is not one.
int dataFileNumber(const std::string& name) {
  static constexpr char kPrefix[] = "datafile";
  constexpr std::size_t kLen = sizeof kPrefix - 1;
  // At least one and at most ten digits may follow the prefix, and the first may not be 0. So
  // "DataFile" and "DataFile0" give 0, and "DataFile07" cannot pass as a second name for block 7.
  if (name.size() <= kLen || name.size() > kLen + 10 || name[kLen] == '0') return 0;
  for (std::size_t i = 0; i < kLen; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kPrefix[i]) return 0;
  }
  // Ten digits fit a long long, so the sum cannot overflow before it is compared with INT_MAX:
  // "DataFile12" gives 12, "DataFile4294967296" gives 0.
  long long n = 0;
  for (std::size_t i = kLen; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n <= INT_MAX ? static_cast<int>(n) : 0;
}

}  // namespace

// Appends to files without clearing it, so callers pass an empty list. Returns false only when the
// values cannot be listed; a block whose path cannot be read or is empty is left out. With blocks
// = 2 and the values DataFile10, DataFile2 and DataFile1, the paths of 1 and 2 are appended in
// that order; with INT_MAX the path of 10 follows.
bool Index::dataFilesOf(const std::string& key, int blocks, std::vector<std::string>* files) {
  // The block count is read from the registry: the blocks are found among the entry's own
  // values, so a corrupt count costs no more than the values there are.
  std::vector<qelreg::ValueInfo> infos;
  if (reg_.values(key, &infos) != qelreg::kOk) return false;
  std::vector<int> numbers;
  for (const qelreg::ValueInfo& v : infos) {
    const int n = dataFileNumber(v.name);
    if (n >= 1 && n <= blocks) numbers.push_back(n);
  }
  // Sorted as numbers, so the paths come out in block order whatever order the registry lists the
  // values in; sorted as text, 10 would come before 2.
  std::sort(numbers.begin(), numbers.end());
  for (int b : numbers) {
    std::string path;
    if (reg_.getString(key, numbered("DataFile", b), &path) != qelreg::kOk) continue;
    // Cuts the path at its first NUL, so a terminator stored with the value does not become part
    // of the file name, and a value of nothing but NULs counts as empty.
    path.resize(std::strlen(path.c_str()));
    if (!path.empty()) files->push_back(path);
  }
  return true;
}

// Removes in two steps: removeDocEntry commits the deletion under mutex_, then the registry log is
// synced with mutex_ already released. An error from the second step therefore means that the
// entry is gone from the index but not known to be on disk.
int Index::removeDoc(int doc, int folder, bool keepReferenced, std::vector<std::string>* files,
                     bool* kept) {
  const int rc = removeDocEntry(doc, folder, keepReferenced, files, kept);
  // A failed removal or a kept document has committed nothing, so there is nothing to sync.
  if (rc != QELDF_RC_OK || *kept) return rc;
  // The deletion was committed without holding the registry's writer through the disk sync;
  // it is durable before the caller removes a data file, and the syncs of several sessions
  // overlap instead of queueing behind one writer.
  if (reg_.syncLog() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, "removeDoc(int,int)", 1, "registry : sync error");
    files->clear();  // the entry may come back after a crash: its files stay
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

// The locked half of removeDoc. On each failure, and when the document is kept, files comes back
// empty, so the caller cannot delete data files of an entry that is still in the index.
int Index::removeDocEntry(int doc, int folder, bool keepReferenced,
                          std::vector<std::string>* files, bool* kept) {
  static constexpr const char* kSig = "removeDoc(int,int)";
  *kept = false;
  files->clear();
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  qelsys::MutexLock lock(mutex_);
  // The deferred commit does not wait for the disk; removeDoc does the sync after this method has
  // let go of the transaction and mutex_. A new caller would have to sync too before it deletes
  // files.
  qelreg::Registry::Transaction txn(reg_, qelreg::Registry::Durability::Deferred);
  if (txn.status() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error   [%s] [%d]", key.c_str(),
                doc);
    return QELDF_RC_NO_DOCUMENT;
  }
  QelDfDocDescription desc;
  // Serves as a check only: an entry whose description is missing or has another size is not
  // deleted.
  if (!readDesc(reg_, key, &desc)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_HANDLE;
  }
  // The count is read inside the transaction that deletes, so a reference cannot be added between
  // the check and the deletion. Other folders skip this, as does a caller that passes
  // keepReferenced as false.
  if (keepReferenced && folder == QELDF_FOLDER_ERROR_DOCUMENT) {
    uint32_t refs = 0;
    // A missing count is not taken as 0: without it nobody can tell whether a record still names
    // the document, so the removal is refused.
    if (reg_.getDword(key, "RefCount", &refs) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "getDocRefCount fail, rc [%d]",
                  QELDF_RC_NO_DOCUMENT);
      return QELDF_RC_NO_DOCUMENT;
    }
    if (refs != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, 3, "document [%d] is named by %u records; kept", doc,
                  refs);
      *kept = true;
      return QELDF_RC_OK;
    }
  }
  // Every file the entry names, not only those up to its block count: a document still being
  // stored has recorded blocks while its count is 0, and their files must not be orphaned.
  if (!dataFilesOf(key, INT_MAX, files)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    files->clear();
    return QELDF_RC_NO_HANDLE;
  }
  // The paths have to be collected before this line, as they go with the tree. The commit runs
  // only if the whole tree was deleted.
  if (reg_.deleteTree(key) != qelreg::kOk || txn.commit() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "deleteDocInfo fail, [%d]", QELDF_RC_NO_HANDLE);
    files->clear();
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

// Sorts a folder's entries in two: the numbers of unfinished documents go into incomplete, the
// file paths of the others into named. incomplete is cleared first, but named is only added to, so
// one set can gather the files of several folders.
int Index::scanEntries(int folder, std::vector<int>* incomplete, std::set<std::string>* named) {
  static constexpr const char* kSig = "scanEntries(int)";
  incomplete->clear();
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string fkey = folderKey(idx);
  std::vector<std::string> names;
  if (reg_.openKey(fkey) != qelreg::kOk || reg_.subkeys(fkey, &names) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  for (const std::string& name : names) {
    const std::string key = qelreg::joinKey(fkey, name);
    // An entry without a readable DocState counts as complete; only a state that was read and
    // differs marks it as unfinished.
    uint32_t state = kDocComplete;
    const int st = reg_.getDword(key, "DocState", &state);
    if (st == qelreg::kOk && state != kDocComplete) {
      incomplete->push_back(std::atoi(name.c_str()));
      continue;
    }
    std::vector<std::string> files;
    if (dataFilesOf(key, INT_MAX, &files)) named->insert(files.begin(), files.end());
  }
  return QELDF_RC_OK;
}

// Removes an entry only while it is still unfinished, and hands back its file paths. An entry that
// is already gone is a success with an empty list, so the call can be repeated.
int Index::removeIncomplete(int doc, int folder, std::vector<std::string>* files) {
  static constexpr const char* kSig = "removeIncomplete(int,int)";
  files->clear();
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  qelsys::MutexLock lock(mutex_);
  qelreg::Registry::Transaction txn(reg_);
  if (txn.status() != qelreg::kOk) return QELDF_RC_NO_HANDLE;
  // Only a definite "not found" counts as done. Any other open error goes on to the DocState
  // check, which refuses unless the state can be read.
  if (reg_.openKey(key) == qelreg::kNotFound) return QELDF_RC_OK;
  uint32_t state = kDocComplete;
  // The state is read again under the transaction, because a store may have completed the document
  // since the caller learned of it. A state that cannot be read is also refused, so a document is
  // not deleted on a guess.
  if (reg_.getDword(key, "DocState", &state) != qelreg::kOk || state == kDocComplete)
    return QELDF_RC_DOC_UNSUPPORTED;
  if (!dataFilesOf(key, INT_MAX, files) || reg_.deleteTree(key) != qelreg::kOk ||
      txn.commit() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "deleteDocInfo fail, [%d]", QELDF_RC_NO_HANDLE);
    files->clear();
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

// Deletes a record of the error message folder and takes back the reference its comment holds on
// an error document. Both are in one transaction: if either fails, the record and the count stay
// as they were.
int Index::removeRecord(int doc, std::vector<std::string>* files) {
  static constexpr const char* kSig = "removeRecord(int)";
  files->clear();
  const std::string key = docKey(folderIndex(QELDF_FOLDER_ERROR_MESSAGE), doc);
  qelsys::MutexLock lock(mutex_);
  qelreg::Registry::Transaction txn(reg_);
  if (txn.status() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error   [%s] [%d]", key.c_str(),
                doc);
    return QELDF_RC_NO_DOCUMENT;
  }
  QelDfDocDescription desc;
  if (!readDesc(reg_, key, &desc)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_HANDLE;
  }
  const int32_t commentLen = desc.DocCommentLen;
  // The reference exists only as text in the comment, so it has to be worked out before the entry
  // is deleted. A result of 0 or less means the comment names no document.
  const int named = referencedDoc(desc.DocComment, commentLen);
  if (named <= 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1,
                "unreferDoc is not set, unreferDoc [%d] : record [%d] deleted", named, doc);
  } else {
    const std::string target = docKey(folderIndex(QELDF_FOLDER_ERROR_DOCUMENT), named);
    uint32_t refs = 0;
    // Tested ahead of the decrement because a failed decrement ends the removal. A document that
    // is gone or has no count must not keep its record from being deleted.
    if (reg_.openKey(target) != qelreg::kOk ||
        reg_.getDword(target, "RefCount", &refs) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1,
                  "record [%d] names error document [%d], which has no count : record deleted",
                  doc, named);
    } else {
      // Runs with mutex_ held and inside the open transaction, so the new count is committed
      // together with the deletion below.
      const int rc = changeRefCountLocked(named, -1, kSig);
      if (rc != QELDF_RC_OK) {
        QELWL_TRACE(kModule, __LINE__, kSig, 1, "UnreferDoc fail, rc [%d]", rc);
        return rc;
      }
    }
  }
  if (!dataFilesOf(key, blocksOf(desc), files)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    files->clear();
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.deleteTree(key) != qelreg::kOk || txn.commit() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "deleteDocInfo fail, [%d]", QELDF_RC_NO_HANDLE);
    files->clear();
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

// Replaces owner and comment and, in the error message folder, moves the reference count from the
// document the old comment named to the one the new comment names. Texts and counts are committed
// together.
int Index::changeDocDesc(int doc, int folder, const char* owner, int ownerLen,
                         const char* comment, int commentLen) {
  static constexpr const char* kSig = "ChangeDocDesc(int,int,char*,int,char*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  qelsys::MutexLock lock(mutex_);
  qelreg::Registry::Transaction txn(reg_);
  if (txn.status() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error   [%s] [%d]", key.c_str(),
                doc);
    return QELDF_RC_NO_DOCUMENT;
  }
  QelDfDocDescription desc;
  if (!readDesc(reg_, key, &desc)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_HANDLE;
  }
  const int32_t oldLen = desc.DocCommentLen;
  // Has to come before setComment, which overwrites the text the old reference is read from.
  const int oldRef = referencedDoc(desc.DocComment, oldLen);
  qeldf::setOwner(desc, owner, ownerLen);
  qeldf::setComment(desc, comment, commentLen);
  if (reg_.setBinary(key, "DocDesc", &desc, sizeof desc) != qelreg::kOk) {
    detail::traceWriteFailed(kModule, __LINE__, kSig);
    return QELDF_RC_NO_HANDLE;
  }
  // Only records of this folder hold references; in other folders a comment that looks like one is
  // plain text and counts nothing.
  if (folder == QELDF_FOLDER_ERROR_MESSAGE) {
    const int32_t newLen = desc.DocCommentLen;
    const int newRef = referencedDoc(desc.DocComment, newLen);
    // The old reference is given back before the new one is taken. If both comments name the same
    // document, both steps run and cancel out: a count of 2 goes to 1 and back to 2.
    if (oldRef > 0) {
      // The document the old comment named may be gone (deleted without the folder rules);
      // then there is nothing to take back.
      const std::string target = docKey(folderIndex(QELDF_FOLDER_ERROR_DOCUMENT), oldRef);
      uint32_t refs = 0;
      // refs is read only to learn that a count exists; its value is not used.
      if (reg_.openKey(target) == qelreg::kOk &&
          reg_.getDword(target, "RefCount", &refs) == qelreg::kOk) {
        const int rc = changeRefCountLocked(oldRef, -1, kSig);
        if (rc != QELDF_RC_OK) {
          QELWL_TRACE(kModule, __LINE__, kSig, 1, "decDocRefCount fail, rc [%d]", rc);
          return rc;
        }
      } else {
        QELWL_TRACE(kModule, __LINE__, kSig, 1,
                    "old comment names error document [%d], which has no count", oldRef);
      }
    }
    if (newRef > 0) {
      // A document that is not there (or has no count) is kept by nothing: the new comment is
      // written all the same and counts nothing.
      const std::string target = docKey(folderIndex(QELDF_FOLDER_ERROR_DOCUMENT), newRef);
      uint32_t refs = 0;
      if (reg_.openKey(target) == qelreg::kOk &&
          reg_.getDword(target, "RefCount", &refs) == qelreg::kOk) {
        const int rc = changeRefCountLocked(newRef, +1, kSig);
        if (rc != QELDF_RC_OK) {
          QELWL_TRACE(kModule, __LINE__, kSig, 1, "incDocRefCount fail, rc [%d]", rc);
          return rc;  // the transaction rolls back: texts and counts stay as they were
        }
      } else {
        QELWL_TRACE(kModule, __LINE__, kSig, 1,
                    "error document [%d] does not exist; no reference counted", newRef);
      }
    } else {
      QELWL_TRACE(kModule, __LINE__, kSig, 3, "referDoc is not set, referDoc [%d]", newRef);
    }
  }
  if (txn.commit() != qelreg::kOk) {
    detail::traceWriteFailed(kModule, __LINE__, kSig);
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

// Moves the entry, not the data files: the destination gets a new number and the same paths, and
// the files stay where they are. newDoc is set only on success.
int Index::moveDoc(int srcFolder, int doc, int dstFolder, int* newDoc) {
  static constexpr const char* kSig = "moveDocPath(int,int,int,int,int)";
  const int src = checkedIndex(srcFolder, kSig);
  const int dst = checkedIndex(dstFolder, kSig);
  if (src < 0 || dst < 0) return QELDF_RC_NO_FOLDER;
  const std::string srcKey = docKey(src, doc);

  qelsys::MutexLock lock(mutex_);
  qelreg::Registry::Transaction txn(reg_);
  if (txn.status() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.openKey(srcKey) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "document not found");
    return QELDF_RC_NO_DOCUMENT;
  }
  QelDfDocDescription desc;
  if (!readDesc(reg_, srcKey, &desc)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_HANDLE;
  }
  const int blocks = blocksOf(desc);
  // An entry with no recorded blocks, or with a negative count, cannot be moved.
  if (blocks < 1) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "invalid start block");
    return QELDF_RC_BAD_START_BLOCK;
  }
  if (srcFolder == QELDF_FOLDER_ERROR_DOCUMENT) {
    uint32_t refs = 0;
    // A move would change the document's folder and number, and the records naming it would point
    // to nothing. Unlike in removeDocEntry, a missing count does not stop the move.
    if (reg_.getDword(srcKey, "RefCount", &refs) == qelreg::kOk && refs != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1,
                  "document [%d] is named by %u records and cannot leave its folder", doc, refs);
      return QELDF_RC_DOC_UNSUPPORTED;
    }
  }

  // The destination's number: the first free one from the hint on, round the range. The
  // transaction holds the write lock, so no other writer can take it meanwhile.
  std::string dstKey;
  // The hint only sets where the search starts; whether a number is free is decided by the
  // registry, so a stale hint costs extra steps but cannot overwrite an entry.
  const uint32_t first = firstNumber(options_.nextHint[dst]);
  uint32_t n = first;
  bool made = false;
  do {
    dstKey = docKey(dst, static_cast<int>(n));
    const int open = reg_.openKey(dstKey);
    // In a do-while, continue jumps to the condition, which moves on to the next number. Starting
    // at 7 with 7 and 8 taken, the loop creates 9; when it comes back to 7 without having made a
    // key, the folder is full.
    if (open == qelreg::kOk) continue;
    if (open != qelreg::kNotFound || reg_.createKey(dstKey, &made) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : create key error [%s]",
                  dstKey.c_str());
      return QELDF_RC_NO_HANDLE;
    }
  } while (!made && (n = numberAfter(n)) != first);
  if (!made) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "no free document number");
    return QELDF_RC_NO_HANDLE;
  }

  bool ok = true;
  // Lives outside the loop so that a descriptor carries over from block to block. With DDD1 and
  // DDD3 stored for three blocks, block 2 is written with a copy of DDD1. A descriptor of the
  // wrong size counts as missing, and a first block without one ends the move.
  qelwdDBD dbd{};
  bool haveDbd = false;
  for (int b = 1; ok && b <= blocks; ++b) {
    std::string path;
    // Each block up to the count must have its path; unlike dataFilesOf, which skips a gap, the
    // move fails here, as the new entry would lack a block its description counts.
    if (reg_.getString(srcKey, numbered("DataFile", b), &path) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "getDataFile fail, [%d]", QELDF_RC_NO_HANDLE);
      ok = false;
      break;
    }
    path.resize(std::strlen(path.c_str()));
    if (reg_.setString(dstKey, numbered("DataFile", b), path) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "addData fail, [%d]", QELDF_RC_NO_HANDLE);
      ok = false;
      break;
    }
    // A block without its own descriptor carries the one before it.
    std::vector<uint8_t> bytes;
    if (reg_.getBinary(srcKey, numbered("DDD", b), &bytes) == qelreg::kOk &&
        bytes.size() == sizeof dbd) {
      std::memcpy(&dbd, bytes.data(), sizeof dbd);
      haveDbd = true;
    }
    if (!haveDbd) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "getDDD fail, [%d]", QELDF_RC_NO_DOCUMENT);
      ok = false;
      break;
    }
    if (reg_.setBinary(dstKey, numbered("DDD", b), &dbd, sizeof dbd) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "addDDD fail, [%d]", QELDF_RC_NO_HANDLE);
      ok = false;
    }
  }
  // The code tells how far the copy came: no document if it failed before a first descriptor was
  // read, no handle after that. The key made above goes away with the uncommitted transaction.
  if (!ok) return haveDbd ? QELDF_RC_NO_HANDLE : QELDF_RC_NO_DOCUMENT;

  // The description goes over unchanged: its DocID keeps the source's number.
  ok = reg_.setBinary(dstKey, "DocDesc", &desc, sizeof desc) == qelreg::kOk &&
       reg_.setDword(dstKey, "DocState", kDocComplete) == qelreg::kOk;
  // An error document needs a count from the start: removeDocEntry refuses to remove one without
  // it when asked to keep referenced documents, and changeDocDesc counts references only where a
  // count exists.
  if (ok && dstFolder == QELDF_FOLDER_ERROR_DOCUMENT)
    ok = reg_.setDword(dstKey, "RefCount", 0) == qelreg::kOk &&
         reg_.setDword(dstKey, "Unrecorded", 1) == qelreg::kOk;
  if (!ok) {
    detail::traceWriteFailed(kModule, __LINE__, kSig);
    return QELDF_RC_NO_HANDLE;
  }
  // The source goes last, once the destination is complete, and in the same transaction, so the
  // document is found under exactly one of the two keys after the commit.
  if (reg_.deleteTree(srcKey) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "deleteDocInfo fail, [%d]", QELDF_RC_NO_HANDLE);
    return QELDF_RC_NO_HANDLE;
  }
  if (txn.commit() != qelreg::kOk) {
    detail::traceWriteFailed(kModule, __LINE__, kSig);
    return QELDF_RC_NO_HANDLE;
  }
  // Moved on only after the commit and still under mutex_, so a failed move leaves the hint where
  // it was.
  options_.nextHint[dst] = numberAfter(n);
  *newDoc = static_cast<int>(n);
  return QELDF_RC_OK;
}

}  // namespace qelwk
