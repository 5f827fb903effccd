// qelwkret.cpp - the retrieve steps.
#include "qelwkret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "qelwktrc.h"

namespace qelwk {
namespace {

// Hands a stored document out item by item, driven by the state kept in the retrieve block.
// retrieveDoc checks the request and sets the first state; retrieveNext then yields one descriptor
// or one piece of data per successful call and moves the state on. After a block's last byte,
// either the next block's descriptor is due or the document is finished. The data file stays open
// between calls, so a retrieve given up midway needs closeRetrieve.
constexpr const char* kModule = "qelwkret";
constexpr const char* kSig = "RetrieveNext";

// The state moves on only after the copy, so a call that fails here leaves the same descriptor
// due.
int handOutDescriptor(Index& index, QelwkSCBRetrieveDoc* b, int* type, char* buf, int* len) {
  if (*len < static_cast<int>(sizeof(qelwdDBD))) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "read error: buffer too small [%d]", *len);
    return QELDF_RC_READ_ERROR;
  }
  qelwdDBD dbd;
  const int rc = index.getDDD(b->document, b->currentBlock, &dbd, b->folder);
  if (rc != QELDF_RC_OK) return rc;
  std::memcpy(buf, &dbd, sizeof dbd);
  *len = sizeof dbd;
  *type = QELDF_ITEM_DBD;
  b->state = kRetOpenFile;
  return QELDF_RC_OK;
}

int openBlockFile(Index& index, QelwkSCBRetrieveDoc* b, Flags* flags) {
  std::string path;
  int rc = index.getDataFile(b->document, b->currentBlock, &path, b->folder);
  if (rc != QELDF_RC_OK) return rc;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "seek error");
    return QELDF_RC_SEEK_ERROR;
  }
  // O_NONBLOCK keeps the open from waiting for a writer if the path names a FIFO, which the fstat
  // check then refuses.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "open error");
    return QELDF_RC_OPEN_FAILED;
  }
  // The size is taken from the file that was opened, which must be a plain file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "open error");
    return QELDF_RC_OPEN_FAILED;
  }
  // From here the block owns the descriptor; a failed read leaves it open until closeRetrieve.
  b->dataFile = fd;
  b->bytesLeft = static_cast<uint64_t>(st.st_size);
  b->offset = 0;
  flags->BlockStart = 1;
  b->state = kRetData;
  return QELDF_RC_OK;
}

int handOutData(QelwkSCBRetrieveDoc* b, int* type, Flags* flags, char* buf, int* len) {
  // Compared in 64 bits, so a file larger than an int can count is not cut wrongly. With 150 bytes
  // left and a 100-byte buffer, one call hands out 100 and the next 50, which ends the block.
  const std::size_t want =
      static_cast<std::size_t>(std::min<uint64_t>(b->bytesLeft, static_cast<uint64_t>(*len)));
  // An empty file passes this test and yields one item of length 0 carrying both BlockStart and
  // BlockEnd.
  if (want == 0 && b->bytesLeft > 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "read error: buffer too small [%d]", *len);
    return QELDF_RC_READ_ERROR;
  }
  ssize_t n;
  do {
    n = ::pread(b->dataFile, buf, want, static_cast<off_t>(b->offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EINVAL || errno == ESPIPE)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "seek error");
    return QELDF_RC_SEEK_ERROR;
  }
  if (n < 0 || (n == 0 && want > 0)) {  // an error, or the file shrank under us
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "read error");
    return QELDF_RC_READ_ERROR;
  }
  *type = QELDF_ITEM_DATA;
  *len = static_cast<int>(n);
  b->bytesLeft -= static_cast<uint64_t>(n);
  if (b->bytesLeft > 0) {
    b->offset += static_cast<uint64_t>(n);
    return QELDF_RC_OK;
  }
  flags->BlockEnd = 1;
  closeRetrieve(b);
  // Equality is enough because retrieveDoc refuses a range whose end lies before its start.
  if (b->currentBlock == b->endBlock) {
    flags->DocumentEnd = 1;
    return QELDF_RC_FINISHED;
  }
  ++b->currentBlock;
  b->state = kRetNextDescriptor;
  return QELDF_RC_OK;
}

}  // namespace

int retrieveDoc(Index& index, QelwkSCBRetrieveDoc* block, int folder, int doc, int start, int end,
                int keep) {
  static constexpr const char* kDocSig = "RetrieveDoc";
  block->folder = folder;
  block->document = doc;
  block->startBlock = start;
  block->endBlock = end;
  block->currentBlock = start;
  block->keep = keep;
  if (folderIndex(folder) < 0) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, 1, "folder not found");
    return QELDF_RC_NO_FOLDER;
  }
  if (index.getDocDesc(doc, &block->description, folder) != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, 1, "document not found");
    return QELDF_RC_NO_DOCUMENT;
  }
  const int blocks = block->description.DocBlockNum;
  if (end == 0) block->endBlock = blocks;
  int rc = QELDF_RC_OK;
  if (end > blocks || end < 0) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, 1, "invalid end block");
    rc = QELDF_RC_BAD_END_BLOCK;
  }
  // Comes after the end check so that its code replaces that one. A document with no blocks fails
  // here even for start 1, since 1 > 0.
  if (start > blocks || start < 1) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, 1, "invalid start block");
    rc = QELDF_RC_BAD_START_BLOCK;
  }
  // With 5 blocks, start 4 and end 2 pass both checks above, but 2 - 4 + 1 is -1, so the range is
  // refused.
  if (rc == QELDF_RC_OK && static_cast<int64_t>(block->endBlock) - start + 1 <= 0) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, 1, "invalid block number");
    rc = QELDF_RC_BAD_START_BLOCK;
  }
  // A refused request leaves the state as it was; in a fresh block that is 0, which retrieveNext
  // rejects.
  if (rc == QELDF_RC_OK) block->state = kRetFirstDescriptor;
  return rc;
}

int retrieveNext(Index& index, QelwkSCBRetrieveDoc* block, int* type, Flags* flags, char* buf,
                 int* len) {
  if (type == nullptr || flags == nullptr || len == nullptr || buf == nullptr) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "internal inconsistency");
    return QELDF_RC_INCONSISTENT;
  }
  flags->BlockStart = 0;
  flags->BlockEnd = 0;
  flags->DocumentEnd = 0;
  // *len is the caller's buffer size: a negative one holds nothing, and read as unsigned it
  // would let the read run past the buffer.
  if (*len < 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "read error: buffer too small [%d]", *len);
    return QELDF_RC_READ_ERROR;
  }
  switch (block->state) {
    case kRetFirstDescriptor:
    case kRetNextDescriptor:
      return handOutDescriptor(index, block, type, buf, len);
    case kRetOpenFile: {
      // Opening yields no item itself, so the same call goes on to the first data and BlockStart
      // arrives with them.
      const int rc = openBlockFile(index, block, flags);
      if (rc != QELDF_RC_OK) return rc;
      return handOutData(block, type, flags, buf, len);
    }
    case kRetData:
      return handOutData(block, type, flags, buf, len);
    default:
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "internal inconsistency");
      return QELDF_RC_INCONSISTENT;
  }
}

// Resetting to -1 makes a second call do nothing, so a descriptor number reused elsewhere is not
// closed by mistake.
void closeRetrieve(QelwkSCBRetrieveDoc* block) {
  if (block->dataFile >= 0) {
    ::close(block->dataFile);
    block->dataFile = -1;
  }
}

}  // namespace qelwk
