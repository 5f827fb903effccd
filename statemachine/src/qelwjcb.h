// qelwjcb.h - what the state machine's source files share: the session control block QelwjCB,
// the handler signature, the module's globals (options record, export handles), the cabinet and
// timer helpers and every handler of the dispatch table.
//
// Threads: a QelwjCB is touched only by the calls of its own session, which the session layer
// makes one at a time on the session's thread. The options record and both lists are read
// without a lock (they change only while the functional unit is stopped); the export-handle
// table locks itself (qelwjexh.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qeldf.h"
#include "qelwdmsg.h"
#include "qelwfiol.h"
#include "qelwmopt.h"
#include "qelwu.h"

// Visible from the shared library for the module's tests only; no other module uses these.
#ifndef QELWJ_TESTAPI
#define QELWJ_TESTAPI __attribute__((visibility("default")))
#endif

// Name of this module in trace lines.
inline constexpr const char* kQelwjModule = "qelwj";

// The session control block: one per session, from the session's first event to the handler
// that ends it. Fields in the documented order; all 32-bit but the three pointers.
struct QelwjCB {
  int32_t state = 0;                // 0 to 15
  int32_t tag = 0;                  // tag of the message (or number of the event) being handled
  int32_t command = 0;              // tag of the command the session serves
  int32_t commandSeqId = 0;         // sequence number of that command; 0 in command wait
  int32_t messeqid = 0;             // sequence number of the message being handled
  int32_t dataHandle = 0;           // cabinet data handle still open for the command, or 0
  int32_t pullDataHandle = 0;       // pulled store: the data handle at the other unit
  int32_t exportHandle = 0;         // export handle being sent, or 0
  int32_t folderId = -1;            // folder of the command (30000 for a staged store)
  int32_t docId = -1;               // document of the command
  int32_t storedDocId = 0;          // number qelDfStoreDoc returned at once, or 0
  int32_t firstPiece = 0;           // 1 until the first piece of a folder list is sent
  int32_t destinationFolderId = 0;  // folder named by a staged StoreDoc, or 0
  const QelDfEntryTable* sourceEntries = nullptr;       // cabinet of folderId
  const QelDfEntryTable* destinationEntries = nullptr;  // destination cabinet of a copy
  QelwfFioCursor* fioCursor = nullptr;  // owned while a folder list is answered
  QelwHInst self = 0;                   // this session's instance (named in a child's posts)
  std::shared_ptr<struct QelwjPull> pull;  // the pull's ticket, parent (state 5) and child
};

// A cell of the dispatch table: (the session's record, the decoded body or the event's text,
// its length, the event's integer). Column 0 gets (record, the decoding failure's text, 0, the
// NACK code). 1 asks the session procedure to release the block, 0 keeps it.
using QelwjHandler = int (*)(QelwInstance* inst, void* body, int length, int argument);

inline constexpr int kQelwjStates = 16;
inline constexpr int kQelwjColumns = 20;

// System folders.
inline constexpr int kQelwjSystemFolder = QELDF_FOLDER_SYSTEM;
inline constexpr int kQelwjErrorDocumentFolder = QELDF_FOLDER_ERROR_DOCUMENT;
inline constexpr int kQelwjErrorMessageFolder = QELDF_FOLDER_ERROR_MESSAGE;

// ---- the dispatch table (qelwjtbl.cpp) ------------------------------------------------------
// The column of a message tag or an event number; 11 for anything not in the list.
QELWJ_TESTAPI int qelwjColumnOf(int code);
// The handler of a cell, or null for a cell without one.
QelwjHandler qelwjCell(int state, int column);
// The cell's handler as the tables name it ("01_01", "Err04", "Unexp"), "-" for none.
QELWJ_TESTAPI const char* qelwjCellName(int state, int column);

// ---- module state (qelwjint.cpp) ------------------------------------------------------------
// The options record kept by qelwjInit, or null outside qelwjInit .. qelwjTerm.
QelwmOptions* qelwjOptions();
// The block attached to a record, or null.
inline QelwjCB* qelwjBlock(QelwInstance* inst) {
  return inst != nullptr ? static_cast<QelwjCB*>(inst->workAreaPtr) : nullptr;
}

// ---- cabinets on this thread (qelwjthr.cpp) -------------------------------------------------
// Thread start and end over the cabinet list (events 1 and 2).
void qelwjThreadStart();
void qelwjThreadEnd();
// Whether this thread started the cabinet (its qelDfInitFIOThread answered 0 or is absent).
QELWJ_TESTAPI bool qelwjStartedOnThisThread(uint32_t fioId);
// Forgets every thread's starts (qelwjInit and qelwjTerm begin a new run).
void qelwjNewRun();
// The entry table of the cabinet that owns the folder when that cabinet is usable on this
// thread (not skipped, opened, started here), else null.
QELWJ_TESTAPI const QelDfEntryTable* getCabinetOfFolder(int folderId);
// The FioId of the folder's cabinet, or 0.
uint32_t getFioIdOfFolder(int folderId);

// ---- timers and small helpers (qelwjutl.cpp) -------------------------------------------------
// Arms the session timer; 0 seconds arms none (a running timer is stopped). 0 on success.
int qelwjArmTimer(QelwInstance* inst, uint32_t seconds);
int qelwjArmIdle(QelwInstance* inst);          // IdleTimeMax
int qelwjArmDataTransfer(QelwInstance* inst);  // DataTransferTimeOut
void qelwjStopTimer(QelwInstance* inst);
// The document of the command for log lines: docId, or folderId when docId is -1.
int qelwjLogDoc(const QelwjCB* cb);
// Releases the open cabinet handle of the command with qelDfAbortHandle of sourceEntries, when
// one is still open; afterwards dataHandle is 0.
void qelwjAbortOpenHandle(QelwjCB* cb);
// Records that the cabinet released the command's handle itself: it is never aborted again.
inline void qelwjForgetHandle(QelwjCB* cb) { cb->dataHandle = 0; }
// Clears every per-command field at the start of a command in command wait.
void qelwjResetCommand(QelwjCB* cb, int tag);

// ---- texts and errors (qelwjerr.cpp, qelwjtxt.cpp) ------------------------------------------
// The text of a string-table id in the current language; "" when the id has no text there.
QELWJ_TESTAPI std::string qelwjText(int id);
// Loads a text by id, traces it at level 100 (a text for the operator) and returns it.
std::string PutMsgFromID(int id);
// A cabinet result to a NACK code and text (see qelwjerr.cpp). cb may be null.
QELWJ_TESTAPI int mapCabinetError(int command, int code, std::string* text, const QelwjCB* cb);
// A decoder result to a NACK code and text.
QELWJ_TESTAPI int mapDecodeError(int code, std::string* text);
// The job-completion line of the command; kind 0 acknowledged, 1 refused, 2 delivered, 3 the
// delivery failed. Returns false when the command writes no line for that kind and cabinet;
// else *line is the line (possibly empty).
QELWJ_TESTAPI bool qelwjJobCompLine(const QelwjCB* cb, int kind, std::string* line);
// Writes that line with level 110.
void PutJobCompMsg(const QelwjCB* cb, int kind);

// ---- sends and posts (qelwjsnd.cpp); each returns 1 when sent, else 0 -----------------------
QELWJ_TESTAPI int qelwjSendAck(QelwInstance* inst, const int* result);
QELWJ_TESTAPI int qelwjSendAttributeList(QelwInstance* inst, const qelwdAttribList* list);
QELWJ_TESTAPI int qelwjSendNack(QelwInstance* inst, int code, const char* text);
QELWJ_TESTAPI int qelwjSendRequestDataTransfer(QelwInstance* inst, const int* dataHandle);
QELWJ_TESTAPI int qelwjSendRequestNextData(QelwInstance* inst);
QELWJ_TESTAPI int qelwjSendDataBlockDescription(QelwInstance* inst, const qelwdDBD* dbd);
QELWJ_TESTAPI int qelwjSendTransferDataBlock(QelwInstance* inst, const void* data, int length,
                               const Flags* flags);
QELWJ_TESTAPI int qelwjSendFolderList(QelwInstance* inst, const QelDfFolderDescription* list, int count,
                        const Flags* flags);
QELWJ_TESTAPI int qelwjSendDocumentList(QelwInstance* inst, const QelDfDocDescription* list, int count,
                          const Flags* flags);
// Posts to the parent: reason 0 completed (event 8), 101 failed, 102 "Timeout", 103 "Session
// closed", 104 "Nack received" (event 9), with code as the event's integer. The posted text
// starts with the child's instance and a space (then, for 0, the stored document's number;
// else the failure's text), so the parent takes events only from its current child.
QELWJ_TESTAPI int qelwjSendClientComp(QelwInstance* inst, int reason, int code);
// Posts event 11 with code to the child.
QELWJ_TESTAPI int qelwjSendParentClosed(QelwInstance* inst, int code);

// ---- command wait (qelwj01.cpp) -------------------------------------------------------------
// The prologue every command of state 1 shares: the operation-log line of the received command
// (kind 0, logDoc as its document), the timer stopped, the sequence check. false when the
// command was refused (NACK 2 sent, back in command wait); then the handler returns 0.
bool qelwjCommandPrologue(QelwInstance* inst, int logDoc);
// Answers "not expected here" (NACK 7) and returns to command wait.
int qelwjAnswerUnexpected(QelwInstance* inst);

// ---- delivery (qelwjdlv.cpp) -----------------------------------------------------------------
// Largest piece of a document that a copy holds: one TransferDataBlock's data.
inline constexpr int kQelwjCopyBuffer = 62000;
// Copies (or, inside one cabinet, moves) a document from one folder to another through their
// cabinets; sets sourceEntries and destinationEntries of the block. 0, or a NACK code with the
// failure's text in *text (when given); a folder without a usable cabinet gives 131.
QELWJ_TESTAPI int copyToQX(QelwInstance* inst, int sourceFolder, int document,
                           int destinationFolder, int* newDocument, std::string* text = nullptr);
// Copies a document block by block from sourceEntries to destinationEntries through one buffer
// of 62000 bytes; flag is not read. Every item the source hands out is checked (a descriptor of
// exactly 32 bytes, data of 0 to 62000 bytes, the document's end only on data) and the walk is
// bounded, so a source that never ends the document fails the copy. On a failure every handle
// still open is aborted. 0, or a NACK code with its text in *text (when given).
QELWJ_TESTAPI int qelwjCopyDocBD(QelwjCB* cb, int sourceFolder, int document,
                                 int destinationFolder, int flag, int* newDocument,
                                 std::string* text = nullptr);
// qelwjCopyDocBD, then the source document deleted; a failed delete is the result (11004).
QELWJ_TESTAPI int qelwjMoveDocBD(QelwjCB* cb, int sourceFolder, int document,
                                 int destinationFolder, int flag, int* newDocument,
                                 std::string* text = nullptr);
// The error record's line for a document parked in errorDocument (30001) whose delivery to
// destinationFolder failed with message: creation time (14 characters), five TABs, the
// destination, the record's number, the 30001 number, the message; at most 1024 bytes, cut in
// the message on a UTF-8 boundary.
QELWJ_TESTAPI std::string qelwjErrorInfoLine(const QelDfDocDescription& errorDoc,
                                             uint32_t destinationFolder, int recordDocument,
                                             int errorDocument, const std::string& message);
// Writes that line as the comment of the record with the parked document's owner, through the
// record folder's cabinet; the result of qelDfChangeDocDesc (131 without a cabinet).
int saveErrDocComment(QelwInstance* inst, const QelDfDocDescription& errorDoc,
                      int destinationFolder, int recordFolder, int errorDocument,
                      int recordDocument, const std::string& message);
// Delivers the transit document (30000) of the block to destinationFolderId; on a failure the
// document is parked in 30001 with a record in 30002. Afterwards folderId is the destination,
// destinationFolderId 0, and docId the 30001 number when the document was parked there.
void qelwjDeliver(QelwInstance* inst, int transitDocument);

// ---- folder and document lists (qelwjlst.cpp) ------------------------------------------------
// Ends the folder walk of a ListFolder: the cabinet's paging handle is aborted when it is a
// handle of the cabinet's table (never the system cabinet's, which is a folder number), and the
// cursor over the cabinet list is released. Nothing when no walk is open.
void qelwjReleaseFolderWalk(QelwjCB* cb);
// ListFolder after its prologue: the walk opened on the first usable cabinet, the first piece
// sent. The handler's result.
int qelwjStartFolderList(QelwInstance* inst);
// RequestNextData of a list: the sequence checked, then the next piece read and sent.
int qelwjNextPiece(QelwInstance* inst, QelwjHandler piece);
// The ACK of a list's last piece: the sequence checked, back to command wait.
int qelwjAckLastPiece(QelwInstance* inst);

// ---- retrieve (qelwjret.cpp) -----------------------------------------------------------------
// RetrieveDoc after its prologue: sent at once (mode 0) or kept open behind a new export
// handle (mode 1). The handler's result.
int qelwjStartRetrieve(QelwInstance* inst, const qelwdRetrieveDoc* rd);
// RequestDataTransfer in command wait after its prologue: the export handle redeemed and the
// first descriptor of its retrieve sent. The handler's result.
int qelwjRedeemExportHandle(QelwInstance* inst, const qelwdRequestDataTransfer* rq);
// The client's ACK after the last data: the export handle behind the retrieve removed.
int qelwjEndRetrieve(QelwInstance* inst);

// ---- commands answered at once (qelwjmnt.cpp) -------------------------------------------------
// A command of column 11 after the timer stop and the sequence check: the handler of its tag
// in the maintenance table (attribute, document and folder commands, and the refused ones),
// or NACK 5 for a tag not in the table. The handler's result.
int qelwjMaintenance(QelwInstance* inst, void* body, int length);

// ---- pull (qelwjpul.cpp, qelwj05.cpp, qelwj07.cpp) ------------------------------------------
// StoreDoc with DataSource 2 after its store was opened: the child session created and the
// ticket handed over; state 5. The handler's result.
int qelwjStartPull(QelwInstance* inst, const qelwdStoreDoc* sd);
// A child's post: the sending instance and the text after it; false when the text names none.
bool qelwjParseChildPost(const void* text, int length, QelwHInst* child, std::string* rest);

// ---- handlers -------------------------------------------------------------------------------
#define QELWJ_HANDLER(name) int name(QelwInstance* inst, void* body, int length, int argument)
QELWJ_HANDLER(qelwjProc00_12);
QELWJ_HANDLER(qelwjProc00_14);
QELWJ_HANDLER(qelwjProc01_01);
QELWJ_HANDLER(qelwjProc01_02);
QELWJ_HANDLER(qelwjProc01_03);
QELWJ_HANDLER(qelwjProc01_04);
QELWJ_HANDLER(qelwjProc01_05);
QELWJ_HANDLER(qelwjProc01_11);
QELWJ_HANDLER(qelwjProc02_07);
QELWJ_HANDLER(qelwjProc03_08);
QELWJ_HANDLER(qelwjProc05_01);
QELWJ_HANDLER(qelwjProc05_10);
QELWJ_HANDLER(qelwjProc05_13);
QELWJ_HANDLER(qelwjProc05_15);
QELWJ_HANDLER(qelwjProc05_16);
QELWJ_HANDLER(qelwjProc05_19);
QELWJ_HANDLER(qelwjProc07_01);
QELWJ_HANDLER(qelwjProc07_07);
QELWJ_HANDLER(qelwjProc07_18);
QELWJ_HANDLER(qelwjProc08_08);
QELWJ_HANDLER(qelwjProc10_06);
QELWJ_HANDLER(qelwjProc11_09);
QELWJ_HANDLER(qelwjProc12_06);
QELWJ_HANDLER(qelwjProc13_09);
QELWJ_HANDLER(qelwjProc14_06);
QELWJ_HANDLER(qelwjProc15_09);
QELWJ_HANDLER(qelwjProcListFolder);
QELWJ_HANDLER(qelwjProcRetrieveDoc);
QELWJ_HANDLER(qelwjProcListFolderDoc);
QELWJ_HANDLER(qelwjProcUnexpected);
QELWJ_HANDLER(qelwjProcErr01);
QELWJ_HANDLER(qelwjProcErr02);
QELWJ_HANDLER(qelwjProcErr03);
QELWJ_HANDLER(qelwjProcErr04);
QELWJ_HANDLER(qelwjProcErr05);
QELWJ_HANDLER(qelwjProcErr06);
QELWJ_HANDLER(qelwjProcErr07);
QELWJ_HANDLER(qelwjProcErr08);
