// qelwj.cpp - the session procedure: one call per session event, on the session's thread. It
// runs the thread start and end, finds or creates the session's control block, decodes a
// received message with its length, puts it into its column and calls the handler of (state,
// column); a handler's result 1 releases the block.
#include "qelwd.h"
#include "qelwj.h"
#include "qelwjcb.h"
#include "qelwjguard.h"
#include "qelwl.h"

namespace {

constexpr int kQelwjClosedColumn = 13;  // event 4, session closed
constexpr const char* kSig = "qelwjSessionProc(HINST,INT,PBYTE,USHORT,INT)";

// The session's record and block; a new block in state 0 when none is attached yet.
bool setupInstanceData(QelwHInst instance, QelwInstance** record, QelwjCB** block) {
  int rc = qelwiGetInstanceData(instance, record);
  if (rc != 0 || *record == nullptr) {
    QELWL_TRACE(kQelwjModule, __LINE__, kSig, 1, "qelwiGetInstanceData fail, rc[%d]", rc);
    return false;
  }
  if ((*record)->workAreaPtr != nullptr) {
    *block = static_cast<QelwjCB*>((*record)->workAreaPtr);
    return true;
  }
  auto* cb = new QelwjCB();
  rc = qelwiSetWorkAreaPtr(instance, cb);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kSig, 1, "qelwiSetWorkAreaPtr fail, rc[%d]", rc);
    delete cb;
    return false;
  }
  *block = cb;
  return true;
}

void releaseBlock(QelwHInst instance, QelwjCB* cb) {
  qelwiSetWorkAreaPtr(instance, nullptr);
  delete cb->fioCursor;
  delete cb;
}

int dispatch(QelwInstance* record, QelwjCB* cb, int column, void* body, int length,
             int argument) {
  QELWL_TRACE(kQelwjModule, __LINE__, kSig, 3, "State[%d] : Msg[%d]", cb->state, column);
  const QelwjHandler handler = qelwjCell(cb->state, column);
  if (handler == nullptr) {
    // Nothing is expected of this event here: it is ignored and the state kept. Only the end
    // of the session cannot be ignored: no later event would release the block.
    QELWL_TRACE(kQelwjModule, __LINE__, kSig, 1, "no handler for State[%d] : Msg[%d], ignored",
                cb->state, column);
    return column == kQelwjClosedColumn ? 1 : 0;
  }
  return handler(record, body, length, argument);
}

int sessionProc(QelwHInst instance, int event, uint8_t* message, uint16_t length, int argument) {
  QELWL_TRACE(kQelwjModule, __LINE__, kSig, 2, "StateMachine start, hInst[%d]", instance);
  int result = 0;
  if (event == QELWI_MSG_INIT) {
    qelwjThreadStart();
  } else if (event == QELWI_MSG_TERM) {
    qelwjThreadEnd();
  } else {
    QelwInstance* record = nullptr;
    QelwjCB* cb = nullptr;
    if (!setupInstanceData(instance, &record, &cb)) {
      PutMsgFromID(365);
      QELWL_TRACE(kQelwjModule, __LINE__, kSig, 2, "StateMachine end, hInst[%d]", instance);
      return 1;
    }
    cb->self = instance;
    if (event == QELWI_MSG_RECV) {
      qelwdDecoderForDocFUCMD decoder;
      int tag = -1;
      int messeqid = 0;
      void* body = nullptr;
      const int rc = decoder.qelwdDecodeCMD(message, length, instance, &tag, &messeqid, &body);
      cb->tag = tag;
      cb->messeqid = messeqid;
      if (rc != 0 && rc != 80000 && rc != 80001) {
        QELWL_TRACE(kQelwjModule, __LINE__, kSig, 1, "decode fail, rc = [%d]", rc);
        std::string text;
        const int code = mapDecodeError(rc, &text);
        result = dispatch(record, cb, 0, text.data(), 0, code);
      } else {
        QELWL_TRACE(kQelwjModule, __LINE__, kSig, 3, "received message : tag[%d], messeqid[%d]",
                    tag, messeqid);
        const int column = qelwjColumnOf(tag);
        if (cb->state == 1) {
          qelwjResetCommand(cb, tag);
        } else if (record->parentInstance == 0) {
          qelwlLogMsg(column == 9 || column == 10 ? 2 : 1, record->sessionName, cb->command, tag,
                      0, qelwjLogDoc(cb), "", 0);
        }
        result = dispatch(record, cb, column, body, length, argument);
      }
    } else {
      cb->tag = event;
      result = dispatch(record, cb, qelwjColumnOf(event), message, length, argument);
    }
    if (result == 1) releaseBlock(instance, cb);
  }
  QELWL_TRACE(kQelwjModule, __LINE__, kSig, 2, "StateMachine end, hInst[%d]", instance);
  return result;
}

}  // namespace

extern "C" int qelwjSessionProc(QelwHInst instance, int event, uint8_t* message, uint16_t length,
                                int argument) {
  return qelwjGuard("qelwjSessionProc", 1,
                    [&] { return sessionProc(instance, event, message, length, argument); });
}
