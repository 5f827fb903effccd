// qelwj05.cpp - state 5, parent: a StoreDoc whose data are pulled from another functional unit
// waits here while its child session stores them into the open store.
//
// The parent takes a completion or failure only from its current child (the post names the
// child's instance); a late event of an earlier child is traced and ignored. Every way out of
// the state ends the pull through its ticket (qelwjpul.h): the parent aborts the store only
// while the child has not taken it, and deletes a document the child completed that the parent
// will not answer for, so nothing pulled stays behind in the transit folder.
#include <charconv>
#include <cstring>
#include <memory>

#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwjpul.h"
#include "qelwl.h"

namespace {

constexpr int kParentWait = 65535;  // seconds the parent waits for its child
constexpr int kOpenError = 30007;   // qelwsCreateClient results are this plus the NACK code

int nackWith(QelwInstance* inst, int code, int messageId) {
  const std::string text = PutMsgFromID(messageId);
  return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, code);
}

// Ends the pull when the parent leaves state 5 without accepting a completion.
void endPull(QelwInstance* inst) {
  QelwjCB* cb = qelwjBlock(inst);
  if (!cb->pull) return;
  const QelwjPullEnd end = qelwjPullAbandon(inst->childInstance, cb->pull.get());
  if (!end.handleIsParents) qelwjForgetHandle(cb);  // the child's now, or already released
  if (end.completedDocument != 0 && cb->sourceEntries != nullptr) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjEndPull", 1,
                "pulled document %d not answered for: deleted", end.completedDocument);
    cb->sourceEntries->qelDfDeleteDoc(cb->folderId, end.completedDocument);
  }
  cb->pull.reset();
}

// Whether the event comes from the current child; *rest is its text after the instance.
bool fromCurrentChild(QelwInstance* inst, void* body, int length, std::string* rest) {
  QelwHInst sender = 0;
  if (!qelwjParseChildPost(body, length, &sender, rest) || sender != inst->childInstance) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc05", 1,
                "event of instance [%d] ignored: the current child is [%d]", sender,
                inst->childInstance);
    return false;
  }
  return true;
}

}  // namespace

bool qelwjParseChildPost(const void* text, int length, QelwHInst* child, std::string* rest) {
  if (text == nullptr || length <= 0) return false;
  const char* p = static_cast<const char*>(text);
  const char* end = p + length;
  QelwHInst n = 0;
  auto [q, ec] = std::from_chars(p, end, n);
  if (ec != std::errc() || q == end || *q != ' ' || n <= 0) return false;
  *child = n;
  rest->assign(q + 1, end);
  return true;
}

int qelwjStartPull(QelwInstance* inst, const qelwdStoreDoc* sd) {
  QelwjCB* cb = qelwjBlock(inst);
  QelwmOptions* opt = qelwjOptions();
  cb->pullDataHandle = sd->DataHandle;
  QelwSLMID slmid;
  std::memcpy(slmid.bytes, sd->SourceSLMID, sizeof slmid.bytes);
  const int rc = qelwsCreateClient(inst->sessionHandle, &slmid, sd->SourceFUHandle,
                                   opt != nullptr ? opt->UserID : nullptr,
                                   opt != nullptr ? opt->Password : nullptr);
  if (rc != 0) {
    PutMsgFromID(372);
    cb->pullDataHandle = 0;
    const int code = rc >= kOpenError ? rc - kOpenError : rc;
    return qelwjProcErr04(inst, const_cast<char*>("Open error"), 0, code);
  }
  auto pull = std::make_shared<QelwjPull>();
  pull->pullDataHandle = cb->pullDataHandle;
  pull->dataHandle = cb->dataHandle;
  pull->folderId = cb->folderId;
  pull->storedDocId = cb->storedDocId;
  pull->sourceEntries = cb->sourceEntries;
  cb->pull = pull;
  // The child's thread starts after this call returns: its ticket is there when it looks.
  qelwjPullHandOver(inst->childInstance, std::move(pull));
  qelwjArmTimer(inst, kParentWait);
  cb->state = 5;
  return 0;
}

// A message of the client, or one that does not decode: NACK 7, and the child is ended.
QELWJ_HANDLER(qelwjProc05_01) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  PutMsgFromID(351);
  endPull(inst);
  qelwjAbortOpenHandle(cb);
  qelwjSendNack(inst, 7, "");
  qelwjSendParentClosed(inst, 7);
  cb->state = 1;
  qelwjArmIdle(inst);
  return 0;
}

// A NACK of the client: no answer; the child is ended with its code.
QELWJ_HANDLER(qelwjProc05_10) {
  (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  const int code = body != nullptr ? static_cast<const qelwdNACK*>(body)->Code : 0;
  QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc05_10", 1, "Nack received, rc[%d]", code);
  PutMsgFromID(355);
  endPull(inst);
  qelwjAbortOpenHandle(cb);
  qelwjSendParentClosed(inst, code);
  cb->state = 1;
  qelwjArmIdle(inst);
  return 0;
}

// The parent's session was closed.
QELWJ_HANDLER(qelwjProc05_13) {
  (void)body, (void)length;
  QelwjCB* cb = qelwjBlock(inst);
  PutMsgFromID(378);
  endPull(inst);
  qelwjAbortOpenHandle(cb);
  qelwjSendParentClosed(inst, argument);
  cb->state = 0;
  return 1;
}

// The child failed: its code and text go to the client.
QELWJ_HANDLER(qelwjProc05_15) {
  QelwjCB* cb = qelwjBlock(inst);
  std::string text;
  if (!fromCurrentChild(inst, body, length, &text)) return 0;
  PutMsgFromID(367);
  int code = argument;
  if (code >= kOpenError) {
    code -= kOpenError;
    text = "Open error";
  }
  endPull(inst);
  (void)cb;
  return qelwjProcErr04(inst, text.data(), 0, code);
}

// The child completed: the client gets the document's number, and a staged document is
// delivered as one received in the session.
QELWJ_HANDLER(qelwjProc05_16) {
  QelwjCB* cb = qelwjBlock(inst);
  std::string text;
  if (!fromCurrentChild(inst, body, length, &text)) return 0;
  QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc05_16", 3, "client session completed");
  if (argument != 0) {
    PutMsgFromID(367);
    endPull(inst);
    return qelwjProcErr04(inst, const_cast<char*>(""), 0, argument);
  }
  const int document = cb->pull ? qelwjPullAccept(cb->pull.get()) : 0;
  cb->pull.reset();
  qelwjForgetHandle(cb);  // the cabinet completed the document and released the handle
  if (document == 0) return nackWith(inst, 3, 371);
  cb->docId = document;
  int number = document;
  if (qelwjSendAck(inst, &number) == 0) {
    // The client was not told: the document goes, as a store that failed.
    if (cb->sourceEntries != nullptr) cb->sourceEntries->qelDfDeleteDoc(cb->folderId, document);
    return nackWith(inst, 3, 354);
  }
  if (qelwjArmIdle(inst) != 0) PutMsgFromID(350);
  if (cb->destinationFolderId != 0) qelwjDeliver(inst, document);
  cb->state = 1;
  return 0;
}

// The parent waited too long.
QELWJ_HANDLER(qelwjProc05_19) {
  (void)body, (void)length;
  QelwjCB* cb = qelwjBlock(inst);
  PutMsgFromID(369);
  endPull(inst);
  qelwjAbortOpenHandle(cb);
  qelwsCloseSession(inst->sessionHandle);
  qelwjSendParentClosed(inst, argument);
  cb->state = 0;
  return 1;
}
