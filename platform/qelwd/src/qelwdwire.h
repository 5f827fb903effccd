// qelwdwire.h - the sizes and value checks of the message layout that the decoder and the
// encoders share, so that both sides accept exactly the same values.
#ifndef QELWDWIRE_H
#define QELWDWIRE_H

#include <cstdint>

#include "qelwdmsg.h"

namespace qelwd {

constexpr int kStoreDocFixed = 36;      // bytes before the owner text
constexpr int kRetrieveDocSize = 20;
constexpr int kCopyDocSize = 16;
constexpr int kRdtSize = 8;
constexpr int kAttributeSize = 12;
constexpr int kTdbFixed = 20;           // type, three flags, length or count
constexpr int kAckFixed = 12;
constexpr int kFolderRecord = 2086;
constexpr int kDocRecord = 2082;
constexpr int kMaxSeq = 0x7fffffff;

inline bool isYesNo(uint32_t v) { return v <= 1; }
inline bool isDataSource(uint32_t v) {
  return v == QELWD_SOURCE_IN_SESSION || v == QELWD_SOURCE_PULL;
}
inline bool isStoreMode(int32_t v) { return v == 1 || v == 2; }
inline bool isDataDestination(uint32_t v) {
  return v == QELWD_DEST_SEND_NOW || v == QELWD_DEST_DEFERRED;
}
inline bool isDataType(uint32_t v) {
  return v == QELWD_DATA_DOCUMENT || v == QELWD_DATA_FOLDER_LIST || v == QELWD_DATA_DOC_LIST;
}
inline bool isAttributeId(uint32_t v) { return v >= 1 && v <= QELWD_ATTR_MAX_ID; }
inline bool isRecordTextLength(int32_t v) { return v >= 0 && v <= QELWD_MAX_TEXT; }

// RetrieveDoc block numbers, after a wire StartBlock of 0 has been read as 1.
inline int checkBlocks(int32_t start, int32_t end) {
  if (start < 0) return QELWD_RC_BAD_START_BLOCK;
  if (end < 0) return QELWD_RC_BAD_END_BLOCK;
  if (end != 0 && end < (start == 0 ? 1 : start)) return QELWD_RC_BAD_BLOCK_RANGE;
  return QELWD_RC_OK;
}

inline int checkAttribute(const qelwdAttribute& a) {
  if (!isAttributeId(a.AttributeID)) return QELWD_RC_BAD_ATTRIBUTE_ID;
  if (!isYesNo(a.Clear)) return QELWD_RC_BAD_ATTRIBUTE_VALUE;
  return QELWD_RC_OK;
}

inline int checkFolderRecord(const QelDfFolderDescription& d) {
  return isRecordTextLength(d.FolderOwnerLen) && isRecordTextLength(d.FolderCommentLen)
             ? QELWD_RC_OK
             : QELWD_RC_BAD_RECORD;
}
inline int checkDocRecord(const QelDfDocDescription& d) {
  return isRecordTextLength(d.DocOwnerNameLen) && isRecordTextLength(d.DocCommentLen)
             ? QELWD_RC_OK
             : QELWD_RC_BAD_RECORD;
}

}  // namespace qelwd

#endif  // QELWDWIRE_H
