// qelwkrec.cpp - the start-up recovery of transit documents.
#include "qelwkrec.h"

#include <cstdio>
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelwkdoc.h"
#include "qelwktrc.h"

namespace qelwk {
namespace {

constexpr const char* kModule = "qelwkrec";
constexpr const char* kSig = "MoveLeftDoc()";
// recoverOne: stop the recovery, and let the start succeed.
constexpr int kStopQuietly = -1;

// Recovers one transit document (its entry number doc, its description desc).
int recoverOne(Index& index, int doc, const QelDfDocDescription& desc) {
  uint32_t state = 1;
  if (index.getDocState(doc, &state, QELDF_FOLDER_SYSTEM) != QELDF_RC_OK ||
      state != kDocComplete) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "doc is not completed");
    return QELDF_RC_OK;
  }
  int moved = 0;
  int rc = moveDoc(index, QELDF_FOLDER_SYSTEM, doc, QELDF_FOLDER_ERROR_DOCUMENT, &moved);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "MoveDoc fail : [%d]", rc);
    return rc;
  }
  // The record starts with an empty comment, which names nothing; its comment and the one
  // reference it holds are set together below.
  const std::string owner = qeldf::owner(desc);
  int record = 0;
  if (index.saveNewDoc(owner.data(), static_cast<int>(owner.size()), "", 0,
                       QELDF_FOLDER_ERROR_MESSAGE, &record) != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "saveNewDoc fail");
    return kStopQuietly;
  }
  rc = index.setDocState(record, kDocComplete, QELDF_FOLDER_ERROR_MESSAGE);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "setDocState fail : [%d], rc", rc);
    return rc;
  }
  const std::string time = qeldf::readTime(desc.DocCreateDateTime);
  char comment[128];
  const int len = std::snprintf(comment, sizeof comment, "%s\t\t\t\t\t\t%d\t%d\t", time.c_str(),
                                record, moved);
  rc = changeDocDesc(index, QELDF_FOLDER_ERROR_MESSAGE, record, owner.data(),
                     static_cast<int>(owner.size()), comment, len);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "ChangeDocDesc fail : [%d]", rc);
    return rc;
  }
  return QELDF_RC_OK;
}

}  // namespace

int moveLeftDoc(Index& index) {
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
  int rc = index.getDocList(&num, &list, QELDF_FOLDER_SYSTEM, &numbers);
  if (rc != QELDF_RC_OK) return rc;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    rc = recoverOne(index, numbers[i], list[i]);
    if (rc == QELDF_RC_OK) continue;
    // The operator learns which documents this start could not park; they stay where they are
    // and the next start tries again.
    std::size_t left = i;
    if (rc == kStopQuietly) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_OPERATOR,
                  "Document %d of folder 30000 was moved to folder 30001 without an error record",
                  numbers[i]);
      ++left;
    }
    for (; left < numbers.size(); ++left)
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_OPERATOR,
                  "Document %d could not be moved from folder 30000 to folder 30001 at start",
                  numbers[left]);
    return rc == kStopQuietly ? QELDF_RC_OK : rc;
  }
  return QELDF_RC_OK;
}

}  // namespace qelwk
