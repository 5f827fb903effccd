// qelxsdoc.cpp - the document requests: retrieve (kept at the source under a data handle, or
// written to a file), store (pulled by the storing unit, without data, or with the caller's
// blocks), copy, move and delete.
//
// Data travel as the unit expects them: for each block one DataBlockDescription, then its data
// in TransferDataBlock segments of at most 62000 bytes, every next message asked for with
// RequestNextData, the last one confirmed with an ACK.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "qelsysfile.h"
#include "qelwe.h"
#include "qelxsimpl.h"

namespace qelxs {
namespace {

// ---- Local files ------------------------------------------------------------------------

bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= (size_t)n;
  }
  return true;
}

bool readAll(int fd, char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::read(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file became shorter while it was sent
      return false;
    }
    data += n;
    length -= (size_t)n;
  }
  return true;
}

// The file a retrieve writes. The data go to a new file created exclusively beside the target
// (in its directory, so that the rename stays on one file system); once complete it is flushed
// and renamed over the target. The target itself is never opened: a symbolic link there is
// replaced, never followed, and nobody ever sees the target half written. The new file is
// removed again unless the retrieve completed.
class OutFile {
 public:
  ~OutFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty() && !done_) ::unlink(temp_.c_str());
  }
  int create(const char* target, int* detail) {
    target_ = target;
    const size_t slash = target_.rfind('/');
    dir_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    std::random_device rng;
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "/.qelxs-%08x%08x.part", rng(), rng());
      const std::string temp = dir_ + name;
      fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ >= 0) {
        temp_ = temp;
        return 0;
      }
      if (errno != EEXIST) break;
    }
    return fail(detail);
  }
  int write(const char* data, size_t length, int* detail) {
    if (!writeAll(fd_, data, length)) return fail(detail);
    writeback_.wrote(fd_, length);  // the disk writes while the rest comes
    return 0;
  }
  int finish(int* detail) {
    if (::fsync(fd_) != 0) return fail(detail);
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) return fail(detail);
    done_ = true;
    // The new name on disk as well; the data are whole under either name already.
    const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
      QELXS_TRACE(1, "directory %s not flushed: %s", dir_.c_str(), std::strerror(errno));
    if (dir >= 0) ::close(dir);
    return 0;
  }

 private:
  // Names are drawn at random; a clash with another writer's file is retried this often.
  static constexpr int kTempAttempts = 100;

  int fail(int* detail) {
    setDetail(detail, errno);
    QELXS_TRACE(1, "file %s: %s", target_.c_str(), std::strerror(errno));
    return QELXS_RC_FILE;
  }
  int fd_ = -1;
  qelsys::Writeback writeback_;
  std::string target_, dir_, temp_;
  bool done_ = false;
};

// One block of a device's store, read from its file or from memory.
class InBlock {
 public:
  ~InBlock() {
    if (fd_ >= 0) ::close(fd_);
  }
  int open(const QelxsStoreBlock& b, int* detail) {
    format_ = b.dataFormatCode;
    if (!b.fileName) {
      if (!b.data && b.length) return QELXS_RC_INVALID_ARG;
      mem_ = static_cast<const char*>(b.data);
      remaining_ = b.length;
      return 0;
    }
    fd_ = ::open(b.fileName, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd_ >= 0 && !S_ISREG(st.st_mode)) errno = EINVAL;
      setDetail(detail, errno);
      QELXS_TRACE(1, "file %s not readable: %s", b.fileName, std::strerror(errno));
      return QELXS_RC_FILE;
    }
    remaining_ = (uint64_t)st.st_size;
    return 0;
  }
  uint32_t format() const { return format_; }
  uint64_t remaining() const { return remaining_; }
  // The next length bytes into buffer.
  int next(char* buffer, size_t length, int* detail) {
    if (fd_ < 0) {
      if (length) std::memcpy(buffer, mem_, length);
      mem_ += length;
    } else if (!readAll(fd_, buffer, length)) {
      setDetail(detail, errno);
      return QELXS_RC_FILE;
    }
    remaining_ -= length;
    return 0;
  }

 private:
  int fd_ = -1;
  const char* mem_ = nullptr;
  uint64_t remaining_ = 0;
  uint32_t format_ = 0;
};

// ---- Answers ----------------------------------------------------------------------------

// Waits for the ACK that ends a command; *result gets its value (0 when it carries none).
int awaitAck(Request& req, int* result, int* detail) {
  Message m;
  int rc = req.receive(&m, detail);
  if (rc != 0) return rc;
  if (m.tag != QELWD_TAG_ACK) return unexpected(m, detail);
  const auto* ack = static_cast<const qelwdACK*>(m.body);
  if (result) *result = ack->Result ? ack->ResultValue : 0;
  return 0;
}

// Waits for the unit's RequestNextData.
int awaitNext(Request& req, int* detail) {
  Message m;
  int rc = req.receive(&m, detail);
  if (rc != 0) return rc;
  if (m.tag != QELWD_TAG_REQUEST_NEXT_DATA) return unexpected(m, detail);
  return 0;
}

int sendAck(Request& req, int* detail) {
  qelweEncoderForACK enc;
  uint8_t* buffer = nullptr;
  int length = 0;
  int erc = enc.qelweEncodeACK(kCommandSeq, nullptr, nullptr, &buffer, &length);
  return req.send(erc, buffer, length, detail);
}

int sendNext(Request& req, int* detail) {
  qelweEncoderForRND enc;
  uint8_t* buffer = nullptr;
  int length = 0;
  int erc = enc.qelweEncodeRND(kCommandSeq, &buffer, &length);
  return req.send(erc, buffer, length, detail);
}

// ---- Retrieve ---------------------------------------------------------------------------

int sendRetrieve(Request& req, const QelxsRetrieveRequest& r, uint32_t mode, int* detail) {
  qelwdRetrieveDoc body{};
  body.FolderId = r.folderId;
  body.DocumentId = r.documentId;
  body.DataDestination = mode;
  body.StartBlock = r.startBlock;
  body.EndBlock = r.endBlock;
  qelweEncoderForRetrieveDoc enc;
  uint8_t* buffer = nullptr;
  int length = 0;
  int erc = enc.qelweEncodeRetrieveDoc(kCommandSeq, &body, &buffer, &length);
  return req.send(erc, buffer, length, detail);
}

// Receives the document's blocks into file: DataBlockDescription, segments, each next message
// asked for, the last segment acknowledged.
int receiveDocument(Request& req, OutFile& file, int* detail) {
  bool inBlock = false;
  for (;;) {
    Message m;
    int rc = req.receive(&m, detail);
    if (rc != 0) return rc;
    if (m.tag == QELWD_TAG_DATA_BLOCK_DESCRIPTION) {
      inBlock = true;
      rc = sendNext(req, detail);
      if (rc != 0) return rc;
      continue;
    }
    if (m.tag != QELWD_TAG_TRANSFER_DATA_BLOCK || !inBlock) return unexpected(m, detail);
    const auto* tdb = static_cast<const qelwdTransferDataBlock*>(m.body);
    if (tdb->DataType != QELWD_DATA_DOCUMENT) return unexpected(m, detail);
    if (tdb->DocumentEnd) {
      rc = file.write(tdb->Data, (size_t)tdb->DataLength, detail);
      if (rc == 0) rc = file.finish(detail);
      if (rc != 0) return rc;
      return sendAck(req, detail);
    }
    if (tdb->BlockEnd) inBlock = false;  // the next block starts with its description
    // The next segment is asked for first, so the unit reads and sends it while this one is
    // written (the segment stays in the decoder until the next receive).
    rc = sendNext(req, detail);
    if (rc == 0) rc = file.write(tdb->Data, (size_t)tdb->DataLength, detail);
    if (rc != 0) return rc;
  }
}

int retrieve(const SLMID& slm, int hFU, const char* user, const char* password,
             const QelxsRetrieveRequest& r, int* handle, int* detail) {
  const QelxsDataDestination* dest = r.destination;
  if (!dest || (dest->kind != QELXS_DEST_FILE && dest->kind != QELXS_DEST_KEEP))
    return QELXS_RC_INVALID_ARG;
  if (dest->kind == QELXS_DEST_FILE && (!dest->fileName || !*dest->fileName))
    return QELXS_RC_INVALID_ARG;
  OutFile file;
  if (dest->kind == QELXS_DEST_FILE) {  // before anything is asked of the unit
    int rc = file.create(dest->fileName, detail);
    if (rc != 0) return rc;
  }
  Request req;
  int rc = req.open(slm, hFU, user, password, detail);
  if (rc != 0) return rc;
  if (dest->kind == QELXS_DEST_KEEP) {
    rc = sendRetrieve(req, r, QELWD_DEST_DEFERRED, detail);
    if (rc == 0) rc = awaitAck(req, handle, detail);
    return rc;
  }
  rc = sendRetrieve(req, r, QELWD_DEST_SEND_NOW, detail);
  if (rc == 0) rc = receiveDocument(req, file, detail);
  return rc;
}

// ---- Store ------------------------------------------------------------------------------

int checkStore(const QelxsStoreRequest& r) {
  const QelxsDataSource* src = r.dataSource;
  if (!src) return QELXS_RC_INVALID_ARG;
  switch (src->kind) {
    case QELXS_SOURCE_NONE:
      return 0;
    case QELXS_SOURCE_PULL:
      return r.dataHandle ? 0 : QELXS_RC_INVALID_ARG;
    case QELXS_SOURCE_DATA: {
      const QelxsStoreData* d = src->data;
      if (!d || d->blockCount < 1 || !d->blocks || d->segmentSize < 0 ||
          d->segmentSize > QELXS_MAX_SEGMENT)
        return QELXS_RC_INVALID_ARG;
      return 0;
    }
    default:
      return QELXS_RC_INVALID_ARG;
  }
}

int sendStoreDoc(Request& req, const QelxsStoreRequest& r, int* detail) {
  const QelxsDataSource& src = *r.dataSource;
  qelwdStoreDoc body{};
  body.FolderId = r.folderId;
  body.StoreMode = r.storeMode ? *r.storeMode : 1;
  if (src.kind == QELXS_SOURCE_PULL) {
    body.DataSource = QELWD_SOURCE_PULL;
    body.SourceFUHandle = src.hFU;
    std::memcpy(body.SourceSLMID, src.slmId.bytes, sizeof body.SourceSLMID);
    body.DataHandle = *r.dataHandle;
  } else {
    body.DataSource = QELWD_SOURCE_IN_SESSION;
  }
  body.Owner = r.owner;
  body.OwnerLength = r.owner ? (int32_t)std::min<size_t>(std::strlen(r.owner), 0x7fffffff) : 0;
  body.Comment = r.comment;
  body.CommentLength =
      r.comment ? (int32_t)std::min<size_t>(std::strlen(r.comment), 0x7fffffff) : 0;
  qelweEncoderForStoreDoc enc;
  uint8_t* buffer = nullptr;
  int length = 0;
  int erc = enc.qelweEncodeStoreDoc(kCommandSeq, &body, &buffer, &length);
  return req.send(erc, buffer, length, detail);
}

// Sends every block: its description, then its segments; the unit asks for each next message
// and acknowledges the last segment with the document's number.
int sendBlocks(Request& req, std::vector<std::unique_ptr<InBlock>>& blocks, size_t segment,
               int* documentId, int* detail) {
  std::vector<char> buffer(segment);
  qelweEncoderForDBD dbdEnc;
  qelweEncoderForTDB tdbEnc;
  for (size_t b = 0; b < blocks.size(); ++b) {
    InBlock& in = *blocks[b];
    qelwdDBD dbd{};
    dbd.DataFormatCode = in.format();
    uint8_t* msg = nullptr;
    int length = 0;
    int rc = req.send(dbdEnc.qelweEncodeDBD(kCommandSeq, &dbd, &msg, &length), msg, length,
                      detail);
    if (rc == 0) rc = awaitNext(req, detail);
    if (rc != 0) return rc;
    bool first = true;
    do {
      size_t n = (size_t)std::min<uint64_t>(in.remaining(), segment);
      rc = in.next(buffer.data(), n, detail);
      if (rc != 0) return rc;
      bool blockEnd = in.remaining() == 0;
      bool documentEnd = blockEnd && b + 1 == blocks.size();
      rc = req.send(tdbEnc.qelweEncodeTDB(kCommandSeq, buffer.data(), (int)n, first ? 1 : 0,
                                          blockEnd ? 1 : 0, documentEnd ? 1 : 0, &msg, &length),
                    msg, length, detail);
      if (rc != 0) return rc;
      if (documentEnd) return awaitAck(req, documentId, detail);
      rc = awaitNext(req, detail);
      if (rc != 0) return rc;
      first = false;
    } while (in.remaining() > 0);
  }
  return QELXS_RC_INVALID_ARG;  // not reached: the last block ends the document
}

// Answers the unit's request for data when the caller has none: the store is refused.
int refuseData(Request& req, int* detail) {
  qelweEncoderForNACK enc;
  uint8_t* msg = nullptr;
  int length = 0;
  static const char kText[] = "No data.";
  int erc = enc.qelweEncodeNACK(kCommandSeq, 3, kText, (int)sizeof kText - 1, &msg, &length);
  req.send(erc, msg, length, detail);
  setDetail(detail, 0);
  QELXS_TRACE(1, "the unit asked for data, the store has none");
  return QELXS_RC_INVALID_ARG;
}

// What qelxsStoreDocEx adds to a store: the bound of a pull's final answer (0: the time-out)
// and the text of the NACK that ended it.
struct StoreExtra {
  int answerTimeoutSeconds = 0;
  std::string nackText;
};

int storeExchange(Request& req, const SLMID& slm, int hFU, const char* user,
                  const char* password, const QelxsStoreRequest& r, int* documentId,
                  int* detail, int answerTimeoutSeconds) {
  int rc = checkStore(r);
  if (rc != 0) return rc;
  const QelxsDataSource& src = *r.dataSource;
  std::vector<std::unique_ptr<InBlock>> blocks;
  size_t segment = QELXS_MAX_SEGMENT;
  if (src.kind == QELXS_SOURCE_DATA) {  // every file is opened before the unit is asked
    if (src.data->segmentSize > 0) segment = (size_t)src.data->segmentSize;
    for (int32_t i = 0; i < src.data->blockCount; ++i) {
      blocks.push_back(std::make_unique<InBlock>());
      rc = blocks.back()->open(src.data->blocks[i], detail);
      if (rc != 0) return rc;
    }
  }
  rc = req.open(slm, hFU, user, password, detail);
  if (rc == 0) rc = sendStoreDoc(req, r, detail);
  if (rc != 0) return rc;
  // A pulling unit answers once it has fetched the whole document from the source.
  const int answerMs = src.kind == QELXS_SOURCE_PULL ? answerTimeoutSeconds * 1000 : 0;
  Message m;
  rc = req.receive(&m, detail, answerMs);
  if (rc != 0) return rc;
  if (m.tag == QELWD_TAG_ACK) {  // complete without data (a pull, or a record in 30002)
    const auto* ack = static_cast<const qelwdACK*>(m.body);
    *documentId = ack->Result ? ack->ResultValue : 0;
    req.closeCompleted();
    return 0;
  }
  if (m.tag != QELWD_TAG_REQUEST_DATA_TRANSFER || src.kind == QELXS_SOURCE_PULL)
    return unexpected(m, detail);
  if (src.kind == QELXS_SOURCE_NONE) return refuseData(req, detail);
  rc = sendBlocks(req, blocks, segment, documentId, detail);
  // The document is stored once the ACK came; the unit delivers it before it closes the
  // session, which the device need not wait for.
  if (rc == 0) req.closeCompleted();
  return rc;
}

int store(const SLMID& slm, int hFU, const char* user, const char* password,
          const QelxsStoreRequest& r, int* documentId, int* detail, StoreExtra* extra) {
  Request req;
  const int rc = storeExchange(req, slm, hFU, user, password, r, documentId, detail,
                               extra ? extra->answerTimeoutSeconds : 0);
  if (extra && rc == QELXS_RC_NACK) extra->nackText = req.nackText();
  return rc;
}

// ---- Copy, move, delete -----------------------------------------------------------------

template <class Encode>
int simpleCommand(const SLMID& slm, int hFU, const char* user, const char* password,
                  Encode encode, int* result, int* detail) {
  Request req;
  int rc = req.open(slm, hFU, user, password, detail);
  if (rc != 0) return rc;
  uint8_t* buffer = nullptr;
  int length = 0;
  int erc = encode(&buffer, &length);
  rc = req.send(erc, buffer, length, detail);
  if (rc == 0) rc = awaitAck(req, result, detail);
  return rc;
}

int copyOrMove(bool move, const SLMID& slm, int hFU, const char* user, const char* password,
               const QelxsCopyRequest& r, int* documentId, int* detail) {
  if (!r.destinationFolderId) return QELXS_RC_INVALID_ARG;
  qelwdCopyDoc body{};
  body.SourceFolderId = r.sourceFolderId;
  body.DocumentId = r.documentId;
  body.DestinationFolderId = *r.destinationFolderId;
  body.Flag = r.flag ? *r.flag : 0;
  if (move) {
    qelweEncoderForMoveDoc enc;
    return simpleCommand(
        slm, hFU, user, password,
        [&](uint8_t** b, int* l) { return enc.qelweEncodeMoveDoc(kCommandSeq, &body, b, l); },
        documentId, detail);
  }
  qelweEncoderForCopyDoc enc;
  return simpleCommand(
      slm, hFU, user, password,
      [&](uint8_t** b, int* l) { return enc.qelweEncodeCopyDoc(kCommandSeq, &body, b, l); },
      documentId, detail);
}

// The shape of every document export: arguments, initialisation, trace of begin and end.
template <class Body>
int documentCall(const char* name, const SLMID& slm, int hFU, const char* user,
                 const void* request, int* detail, Body body) {
  setDetail(detail, 0);
  QELXS_TRACE(2, "%s(slm=%s, hFU=%d, user=%s) begin", name, slmText(slm).c_str(), hFU,
              user ? user : "");
  if (!request) return QELXS_RC_INVALID_ARG;
  if (!initialized()) {
    setDetail(detail, QELXS_DETAIL_NOT_INITIALIZED);
    return QELXS_RC_SLM;
  }
  int rc = body();
  QELXS_TRACE(2, "%s() end rc=%d detail=%d", name, rc, detail ? *detail : 0);
  return rc;
}

}  // namespace
}  // namespace qelxs

using namespace qelxs;

extern "C" QELXS_API int qelxsRetrieveDoc(SLMID slmId, int hFU, const char* user,
                                          const char* password,
                                          const QelxsRetrieveRequest* request, int* handle,
                                          int* detail) {
  QELXS_GUARD_BEGIN("qelxsRetrieveDoc")
  if (!handle) return QELXS_RC_INVALID_ARG;
  *handle = 0;
  return documentCall("qelxsRetrieveDoc", slmId, hFU, user, request, detail, [&] {
    QELXS_TRACE(3, "retrieve folder=%d document=%d kind=%d blocks %d..%d", request->folderId,
                request->documentId, request->destination ? request->destination->kind : -1,
                request->startBlock, request->endBlock);
    return retrieve(slmId, hFU, user, password, *request, handle, detail);
  });
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsStoreDoc(SLMID slmId, int hFU, const char* user,
                                       const char* password, const QelxsStoreRequest* request,
                                       int* documentId, int* detail) {
  QELXS_GUARD_BEGIN("qelxsStoreDoc")
  if (!documentId) return QELXS_RC_INVALID_ARG;
  *documentId = 0;
  return documentCall("qelxsStoreDoc", slmId, hFU, user, request, detail, [&] {
    QELXS_TRACE(3, "store folder=%d kind=%d", request->folderId,
                request->dataSource ? request->dataSource->kind : -1);
    return store(slmId, hFU, user, password, *request, documentId, detail, nullptr);
  });
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsStoreDocEx(SLMID slmId, int hFU, const char* user,
                                         const char* password, const QelxsStoreRequest* request,
                                         int answerTimeOut, int* documentId, int* detail,
                                         char* nackText, int nackTextSize) {
  QELXS_GUARD_BEGIN("qelxsStoreDocEx")
  if (!documentId || answerTimeOut < 0 || answerTimeOut > 86400 ||
      (nackText && nackTextSize < 1))
    return QELXS_RC_INVALID_ARG;
  *documentId = 0;
  if (nackText) nackText[0] = '\0';
  StoreExtra extra;
  extra.answerTimeoutSeconds = answerTimeOut;
  const int rc = documentCall("qelxsStoreDocEx", slmId, hFU, user, request, detail, [&] {
    QELXS_TRACE(3, "store folder=%d kind=%d answer time-out=%d", request->folderId,
                request->dataSource ? request->dataSource->kind : -1, answerTimeOut);
    return store(slmId, hFU, user, password, *request, documentId, detail, &extra);
  });
  if (nackText) copyTextCut(extra.nackText, nackText, nackTextSize);
  return rc;
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsCopyDoc(SLMID slmId, int hFU, const char* user,
                                      const char* password, const QelxsCopyRequest* request,
                                      int* documentId, int* detail) {
  QELXS_GUARD_BEGIN("qelxsCopyDoc")
  if (!documentId) return QELXS_RC_INVALID_ARG;
  *documentId = 0;
  return documentCall("qelxsCopyDoc", slmId, hFU, user, request, detail, [&] {
    return copyOrMove(false, slmId, hFU, user, password, *request, documentId, detail);
  });
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsMoveDoc(SLMID slmId, int hFU, const char* user,
                                      const char* password, const QelxsMoveRequest* request,
                                      int* documentId, int* detail) {
  QELXS_GUARD_BEGIN("qelxsMoveDoc")
  if (!documentId) return QELXS_RC_INVALID_ARG;
  *documentId = 0;
  return documentCall("qelxsMoveDoc", slmId, hFU, user, request, detail, [&] {
    return copyOrMove(true, slmId, hFU, user, password, *request, documentId, detail);
  });
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsDeleteDoc(SLMID slmId, int hFU, const char* user,
                                        const char* password,
                                        const QelxsDeleteRequest* request, int* detail) {
  QELXS_GUARD_BEGIN("qelxsDeleteDoc")
  return documentCall("qelxsDeleteDoc", slmId, hFU, user, request, detail, [&] {
    qelwdDeleteDoc body{request->folderId, request->documentId};
    qelweEncoderForDeleteDoc enc;
    return simpleCommand(
        slmId, hFU, user, password,
        [&](uint8_t** b, int* l) { return enc.qelweEncodeDeleteDoc(kCommandSeq, &body, b, l); },
        nullptr, detail);
  });
  QELXS_GUARD_END
}
