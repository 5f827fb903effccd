// qelwjsnd.cpp - every message a session sends, and the two posts between the sessions of a
// pull. Each send writes its operation-log line, has the message encoded by the encoder of its
// kind and hands it to the session layer; every message carries messeqid of the block. A send
// never changes the state, the timer or the cabinet handle: the caller decides the answer to a
// failed send.
#include <cstring>

#include "qelresutf8.h"
#include "qelwe.h"
#include "qelwjcb.h"
#include "qelwl.h"

namespace {

// The functions that send a message follow one path: take the session's block, encode with a local
// encoder, and give its result, buffer and length to send, which turns an encode or layer failure
// into a trace line and 0. The two posts bypass the encoders and go through post to the parent or
// child instance. Results are 1 for success and 0 for failure, the reverse of the rc values
// underneath. Where a log line is written it comes before encoding, so it records an attempt, not
// a delivery. For ACK and NACK its kind depends on whether the state is 7, 8 or 9.
bool inChildState(const QelwjCB* cb) { return cb->state >= 7 && cb->state <= 9; }

void logSent(QelwInstance* inst, const QelwjCB* cb, int kind, int tag, const char* text,
             int code) {
  qelwlLogMsg(kind, inst->sessionName, cb->command, tag, 1, qelwjLogDoc(cb), text, code);
}

// Hands an encoded message to the layer; 1 when it was sent.
int send(QelwInstance* inst, int rc, const uint8_t* buffer, int length) {
  // Callers start the buffer as null and the length as 0, and a failed encode may have left them
  // so; nothing may reach the layer in that case.
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjSend", 1, "Encode failed, rc = [%d]", rc);
    return 0;
  }
  // The layer gets the length as 16 bits, so an encoded message has to be 65535 bytes or shorter.
  rc = qelwsSendSLM(inst->sessionHandle, buffer, static_cast<uint16_t>(length));
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjSend", 1, "Send SLM message failed, rc = [%d]", rc);
    return 0;
  }
  return 1;
}

int post(QelwHInst target, int event, const char* text, int code) {
  // A null text is posted with length 0; otherwise the length leaves out the terminating zero.
  const uint16_t len = text != nullptr ? static_cast<uint16_t>(std::strlen(text)) : 0;
  const int rc = qelwiPutMSGtoSessionControl(target, event,
                                             reinterpret_cast<const uint8_t*>(text), len, code);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjPost", 1,
                "qelwiPutMSGtoSessionControl failed, rc = [%d]", rc);
    return 0;
  }
  return 1;
}

}  // namespace

int qelwjSendAck(QelwInstance* inst, const int* result) {
  QelwjCB* cb = qelwjBlock(inst);
  logSent(inst, cb, inChildState(cb) ? 1 : 2, QELWD_TAG_ACK, "", 0);
  // Runs before the message is encoded, so a failed send does not take it back. The second
  // argument is 0 here and 1 in qelwjSendNack.
  PutJobCompMsg(cb, 0);
  qelweEncoderForACK enc;
  uint8_t* buf = nullptr;
  int len = 0;
  const int rc = enc.qelweEncodeACK(cb->messeqid, result, nullptr, &buf, &len);
  return send(inst, rc, buf, len);
}

// Uses the ACK encoder with a null result and the list in its place, the mirror of qelwjSendAck.
// It writes no operation-log line and does not call PutJobCompMsg.
int qelwjSendAttributeList(QelwInstance* inst, const qelwdAttribList* list) {
  QelwjCB* cb = qelwjBlock(inst);
  qelweEncoderForACK enc;
  uint8_t* buf = nullptr;
  int len = 0;
  const int rc = enc.qelweEncodeACK(cb->messeqid, nullptr, list, &buf, &len);
  return send(inst, rc, buf, len);
}

int qelwjSendNack(QelwInstance* inst, int code, const char* text) {
  QelwjCB* cb = qelwjBlock(inst);
  // A NACK's text is at most 1024 bytes on the wire; ours are shorter, a cabinet's may not be.
  const std::string_view t =
      text != nullptr ? qelres::cutUtf8(text, QELWD_MAX_TEXT) : std::string_view();
  // A shortened view has no zero byte at its end, and the log takes a C string, so it needs this
  // terminated copy. The encoder can use the view itself because it also gets the size.
  const std::string logged(t);
  // The log gets only the low 16 bits of the code, so 80002 would be logged as 14466, while the
  // encoder below gets the full value.
  logSent(inst, cb, inChildState(cb) ? 1 : 2, QELWD_TAG_NACK, logged.c_str(),
          static_cast<uint16_t>(code));
  PutJobCompMsg(cb, 1);
  qelweEncoderForNACK enc;
  uint8_t* buf = nullptr;
  int len = 0;
  const int rc = enc.qelweEncodeNACK(cb->messeqid, code, text != nullptr ? t.data() : nullptr,
                                     static_cast<int>(t.size()), &buf, &len);
  return send(inst, rc, buf, len);
}

int qelwjSendRequestDataTransfer(QelwInstance* inst, const int* dataHandle) {
  QelwjCB* cb = qelwjBlock(inst);
  logSent(inst, cb, 1, QELWD_TAG_REQUEST_DATA_TRANSFER, "", 0);
  qelweEncoderForRDT enc;
  uint8_t* buf = nullptr;
  int len = 0;
  const int rc = enc.qelweEncodeRDT(cb->messeqid, dataHandle, &buf, &len);
  return send(inst, rc, buf, len);
}

int qelwjSendRequestNextData(QelwInstance* inst) {
  QelwjCB* cb = qelwjBlock(inst);
  logSent(inst, cb, 1, QELWD_TAG_REQUEST_NEXT_DATA, "", 0);
  qelweEncoderForRND enc;
  uint8_t* buf = nullptr;
  int len = 0;
  const int rc = enc.qelweEncodeRND(cb->messeqid, &buf, &len);
  return send(inst, rc, buf, len);
}

int qelwjSendDataBlockDescription(QelwInstance* inst, const qelwdDBD* dbd) {
  QelwjCB* cb = qelwjBlock(inst);
  logSent(inst, cb, 1, QELWD_TAG_DATA_BLOCK_DESCRIPTION, "", 0);
  qelweEncoderForDBD enc;
  uint8_t* buf = nullptr;
  int len = 0;
  int rc = enc.qelweEncodeDBD(cb->messeqid, dbd, &buf, &len);
  // send drops the message on any nonzero rc, so these two must be cleared before the call.
  if (rc == 80002 || rc == 80003) rc = 0;  // older encoder warnings count as success
  return send(inst, rc, buf, len);
}

int qelwjSendTransferDataBlock(QelwInstance* inst, const void* data, int length,
                               const Flags* flags) {
  QelwjCB* cb = qelwjBlock(inst);
  logSent(inst, cb, 1, QELWD_TAG_TRANSFER_DATA_BLOCK, "", 0);
  qelweEncoderForTDB enc;
  uint8_t* buf = nullptr;
  int len = 0;
  const int rc = enc.qelweEncodeTDB(cb->messeqid, data, length, flags->BlockStart,
                                    flags->BlockEnd, flags->DocumentEnd, &buf, &len);
  return send(inst, rc, buf, len);
}

// Logged with the same tag as a plain data block, as is qelwjSendDocumentList, so the tag alone
// does not tell the three apart in the log. flags is read without a check and must not be null.
int qelwjSendFolderList(QelwInstance* inst, const QelDfFolderDescription* list, int count,
                        const Flags* flags) {
  QelwjCB* cb = qelwjBlock(inst);
  logSent(inst, cb, 1, QELWD_TAG_TRANSFER_DATA_BLOCK, "", 0);
  qelweEncoderForFL enc;
  uint8_t* buf = nullptr;
  int len = 0;
  const int rc = enc.qelweEncodeFL(cb->messeqid, list, count, flags->BlockStart, flags->BlockEnd,
                                   flags->DocumentEnd, &buf, &len);
  return send(inst, rc, buf, len);
}

int qelwjSendDocumentList(QelwInstance* inst, const QelDfDocDescription* list, int count,
                          const Flags* flags) {
  QelwjCB* cb = qelwjBlock(inst);
  logSent(inst, cb, 1, QELWD_TAG_TRANSFER_DATA_BLOCK, "", 0);
  qelweEncoderForDL enc;
  uint8_t* buf = nullptr;
  int len = 0;
  const int rc = enc.qelweEncodeDL(cb->messeqid, list, count, flags->BlockStart, flags->BlockEnd,
                                   flags->DocumentEnd, &buf, &len);
  return send(inst, rc, buf, len);
}

// The text is the block's own number, a space and a detail: with self 12 and docId 345, reason 0
// posts "12 345" as QELWI_MSG_CLIENT_COMP, and reason 102 posts "12 Timeout" as
// QELWI_MSG_CLIENT_FAIL. Reason 101 leaves "12 " with nothing after the space. An unlisted reason
// posts nothing and returns 0, the same result as a failed post. A missing block is tolerated and
// gives zeros.
int qelwjSendClientComp(QelwInstance* inst, int reason, int code) {
  QelwjCB* cb = qelwjBlock(inst);
  std::string text = std::to_string(cb != nullptr ? cb->self : 0) + " ";
  int event = QELWI_MSG_CLIENT_FAIL;
  switch (reason) {
    case 0: event = QELWI_MSG_CLIENT_COMP; text += std::to_string(cb != nullptr ? cb->docId : 0); break;
    case 101: break;
    case 102: text += "Timeout"; break;
    case 103: text += "Session closed"; break;
    case 104: text += "Nack received"; break;
    default: return 0;
  }
  return post(inst->parentInstance, event, text.c_str(), code);
}

int qelwjSendParentClosed(QelwInstance* inst, int code) {
  return post(inst->childInstance, QELWI_MSG_PARENT_CLOSED, nullptr, code);
}
