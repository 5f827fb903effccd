// qelwkrec.cpp - the start-up recovery: incomplete entries removed, transit documents parked.
#include "qelwkrec.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "qeldfutil.h"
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

// Gives a document just moved into 30001 its record in 30002. 0, or the failing step's code;
// a record that could not be completed is removed again, so none names nothing.
int storeRecord(Index& index, int moved, const QelDfDocDescription& desc) {
  // The record starts with an empty comment, which names nothing; its comment and the one
  // reference it holds are set together below.
  const std::string owner = qeldf::owner(desc);
  int record = 0;
  int rc = index.saveNewDoc(owner.data(), static_cast<int>(owner.size()), "", 0,
                            QELDF_FOLDER_ERROR_MESSAGE, &record);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "saveNewDoc fail");
    return rc;
  }
  rc = index.setDocState(record, kDocComplete, QELDF_FOLDER_ERROR_MESSAGE);
  if (rc == QELDF_RC_OK) {
    const std::string time = qeldf::readTime(desc.DocCreateDateTime);
    char comment[128];
    const int len = std::snprintf(comment, sizeof comment, "%s\t\t\t\t\t\t%d\t%d\t",
                                  time.c_str(), record, moved);
    rc = changeDocDesc(index, QELDF_FOLDER_ERROR_MESSAGE, record, owner.data(),
                       static_cast<int>(owner.size()), comment, len);
    if (rc == QELDF_RC_OK) return QELDF_RC_OK;
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "ChangeDocDesc fail : [%d]", rc);
  } else {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "setDocState fail : [%d], rc", rc);
  }
  deleteDocAll(index, QELDF_FOLDER_ERROR_MESSAGE, record);
  return rc;
}

}  // namespace

int moveLeftDoc(Index& index) {
  int rc = removeIncompleteEntries(index);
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

}  // namespace qelwk
