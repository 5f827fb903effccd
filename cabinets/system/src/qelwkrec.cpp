// qelwkrec.cpp - the start-up recovery: incomplete entries removed, transit documents parked.
#include "qelwkrec.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwkdat.h"
#include "qelwkdoc.h"
#include "qelwktrc.h"
#include "qelwktxt.h"

namespace qelwk {
namespace {

constexpr const char* kModule = "qelwkrec";
constexpr const char* kSig = "MoveLeftDoc()";

// A document the recovery could not handle is left where it is and told to the operator: in
// the trace with its number, and as an operator line, which reaches the document manager's
// operation log (its window and its log file).
void report(int doc, int textId, int rc) {
  const std::string text = strings().text(textId);
  QELWL_TRACE(kModule, __LINE__, kSig, 1, "%s: document [%d], rc [%d]", text.c_str(), doc, rc);
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_OPERATOR, "%s: document %d", text.c_str(),
              doc);
}

// "QEL", four or more digits, a dot and an extension: the names the store gives data files.
bool isDataFileName(const std::string& name) {
  if (name.size() < 9 || name.compare(0, 3, "QEL") != 0) return false;
  std::size_t i = 3;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  return i >= 7 && i + 1 < name.size() && name[i] == '.';
}

// Entries with `DocState` 1 cannot be completed by anyone after a restart. Each is removed,
// and each of its data files unless a complete entry names the same file (an interrupted
// move leaves an incomplete destination naming the complete source's files).
int removeIncompleteEntries(Index& index) {
  std::set<std::string> named;
  std::vector<std::vector<int>> incomplete(kFolderCount);
  for (int i = 0; i < kFolderCount; ++i) {
    const int rc = index.scanEntries(kFolders[i].number, &incomplete[i], &named);
    if (rc != QELDF_RC_OK) return rc;
  }
  for (int i = 0; i < kFolderCount; ++i) {
    for (int doc : incomplete[i]) {
      std::vector<std::string> files;
      const int rc = index.removeIncomplete(doc, kFolders[i].number, &files);
      if (rc != QELDF_RC_OK) {
        QELWL_TRACE(kModule, __LINE__, kSig, 1,
                    "incomplete document [%d] of folder [%d] not removed, rc [%d]", doc,
                    kFolders[i].number, rc);
        continue;
      }
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "incomplete document [%d] of folder [%d] removed",
                  doc, kFolders[i].number);
      for (const std::string& f : files) {
        if (named.count(f) != 0) continue;
        forgetDataFile(f);
        if (::unlink(f.c_str()) != 0 && errno != ENOENT)
          QELWL_TRACE(kModule, __LINE__, kSig, 1, "data file not removed [%s]", f.c_str());
      }
    }
  }
  return QELDF_RC_OK;
}

// A store creates its data file before its entry names it, so a process that ends in between
// leaves a file that no entry names. At the start no store runs (the document manager is the one
// process that stores into the system folders, a single instance): every data file name of the
// three directories that no entry names is such a leftover and goes.
int removeUnnamedDataFiles(Index& index) {
  std::set<std::string> named;
  for (int i = 0; i < kFolderCount; ++i) {
    std::vector<int> incomplete;
    const int rc = index.scanEntries(kFolders[i].number, &incomplete, &named);
    if (rc != QELDF_RC_OK) return rc;
    // An incomplete entry that could not be removed keeps its files.
    for (int doc : incomplete) {
      for (int block = 1;; ++block) {
        std::string path;
        if (index.getDataFile(doc, block, &path, kFolders[i].number) != QELDF_RC_OK) break;
        named.insert(path);
      }
    }
  }
  const QelwkOptions options = index.options();
  for (int i = 0; i < kFolderCount; ++i) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(options.directory[i], ec)) {
      const std::string name = e.path().filename().string();
      if (!isDataFileName(name) || !e.is_regular_file(ec)) continue;
      const std::string path = options.directory[i] + "/" + name;
      if (named.count(path) != 0) continue;
      forgetDataFile(path);
      if (::unlink(path.c_str()) == 0)
        QELWL_TRACE(kModule, __LINE__, kSig, 1, "data file without an entry removed [%s]",
                    path.c_str());
    }
  }
  return QELDF_RC_OK;
}

// Gives a document of 30001 its record in 30002. 0, or the failing step's code. The record is
// made, completed and given its comment (which counts its reference and so clears the
// document's wait for a record) in one registry transaction: a crash leaves the whole record
// or none, never one that names nothing.
int storeRecord(Index& index, int moved, const QelDfDocDescription& desc) {
  qelreg::Registry::Transaction txn(index.registry());
  if (txn.status() != qelreg::kOk) return QELDF_RC_NO_HANDLE;
  const std::string owner = qeldf::owner(desc);
  int record = 0;
  int rc = index.saveNewDoc(owner.data(), static_cast<int>(owner.size()), "", 0,
                            QELDF_FOLDER_ERROR_MESSAGE, &record);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "saveNewDoc fail");
    return rc;
  }
  rc = index.setDocState(record, kDocComplete, QELDF_FOLDER_ERROR_MESSAGE);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "setDocState fail : [%d], rc", rc);
    return rc;
  }
  const std::string time = qeldf::readTime(desc.DocCreateDateTime);
  char comment[128];
  const int len = std::snprintf(comment, sizeof comment, "%s\t\t\t\t\t\t%d\t%d\t",
                                time.c_str(), record, moved);
  rc = changeDocDesc(index, QELDF_FOLDER_ERROR_MESSAGE, record, owner.data(),
                     static_cast<int>(owner.size()), comment, len);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "ChangeDocDesc fail : [%d]", rc);
    return rc;
  }
  return txn.commit() == qelreg::kOk ? QELDF_RC_OK : QELDF_RC_NO_HANDLE;
}

// Documents of 30001 that a crash left between their move and their record (the delivery's
// parking, or an earlier recovery, was ended there) get their record in the start-up form.
int recordWaitingDocuments(Index& index) {
  int num = 0;
  if (index.getDocNum(&num, QELDF_FOLDER_ERROR_DOCUMENT) != QELDF_RC_OK) return QELDF_RC_NO_HANDLE;
  if (num == 0) return QELDF_RC_OK;
  std::vector<QelDfDocDescription> list;
  std::vector<int> numbers;
  const int rc = index.getDocList(&num, &list, QELDF_FOLDER_ERROR_DOCUMENT, &numbers);
  if (rc != QELDF_RC_OK) return rc;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (!index.awaitsRecord(numbers[i])) continue;
    const int stored = storeRecord(index, numbers[i], list[i]);
    if (stored != QELDF_RC_OK) {
      report(numbers[i], kStrParkedWithoutRecord, stored);
      continue;
    }
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "error document [%d] was left without its record: recorded",
                numbers[i]);
  }
  return QELDF_RC_OK;
}

}  // namespace

namespace {

int recover(Index& index) {
  int rc = removeIncompleteEntries(index);
  if (rc != QELDF_RC_OK) return rc;
  rc = removeUnnamedDataFiles(index);
  if (rc != QELDF_RC_OK) return rc;
  rc = recordWaitingDocuments(index);
  if (rc != QELDF_RC_OK) return rc;
  int num = 0;
  if (index.getDocNum(&num, QELDF_FOLDER_SYSTEM) != QELDF_RC_OK) return QELDF_RC_NO_HANDLE;
  if (num == 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 3, "system folder has no document");
    return QELDF_RC_OK;
  }
  // One walk over the complete documents as they are now, by entry number; it lives in this
  // call only.
  std::vector<QelDfDocDescription> list;
  std::vector<int> numbers;
  std::vector<int> unreadable;
  rc = index.getDocList(&num, &list, QELDF_FOLDER_SYSTEM, &numbers, &unreadable);
  if (rc != QELDF_RC_OK) return rc;
  for (int doc : unreadable) report(doc, kStrNotParked, QELDF_RC_NO_HANDLE);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    int moved = 0;
    rc = moveDoc(index, QELDF_FOLDER_SYSTEM, numbers[i], QELDF_FOLDER_ERROR_DOCUMENT, &moved);
    if (rc != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "MoveDoc fail : [%d]", rc);
      report(numbers[i], kStrNotParked, rc);
      continue;
    }
    rc = storeRecord(index, moved, list[i]);
    if (rc != QELDF_RC_OK) report(moved, kStrParkedWithoutRecord, rc);
  }
  return QELDF_RC_OK;
}

}  // namespace

int moveLeftDoc(Index& index) {
  // The two lines bound the recovery in the trace, so a crash inside it can be told apart.
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "start-up recovery begins");
  const int rc = recover(index);
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "start-up recovery ends, rc [%d]", rc);
  return rc;
}

}  // namespace qelwk
