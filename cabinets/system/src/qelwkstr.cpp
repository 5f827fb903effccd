// qelwkstr.cpp - the store steps: open, block descriptor, data pieces, completion, abort.
#include "qelwkstr.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "qeldfutil.h"
#include "qelwkref.h"
#include "qelwktrc.h"

namespace qelwk {
namespace {

constexpr const char* kModule = "qelwkstr";

// Data are written in large pieces at offsets that are multiples of this size (a session sends
// 62000 bytes at a time); the rest waits in the block until the block's file is closed.
constexpr std::size_t kWriteChunk = 1 << 20;

// Writes every whole chunk of the pending data, or all of it when all is set.
int writePending(QelwkSCBStoreDoc* b, bool all) {
  const std::size_t n = all ? b->pending.size() : b->pending.size() / kWriteChunk * kWriteChunk;
  if (n == 0) return QELDF_RC_OK;
  const int rc = writeAll(*b->io, b->dataFile, b->pending.data(), n);
  b->pending.erase(0, n);
  // A long document: the disk writes what came while the rest still comes, so the flush at
  // the block's end waits for little.
  if (rc == QELDF_RC_OK && !all) b->io->startWriteback(b->dataFile);
  return rc;
}

// Flushes and closes the open data file and records it as the current block's "DataFile"
// value; the block then moves on. The path stays in the block until it is recorded, so an
// abort still finds the file.
int closeBlockFile(Index& index, QelwkSCBStoreDoc* b) {
  static constexpr const char* kSig = "StoreData";
  const int written = writePending(b, true);
  if (written != QELDF_RC_OK) return written;
  const bool flushed = b->io->fsync(b->dataFile) == 0;
  const bool closed = ::close(b->dataFile) == 0;
  b->dataFile = -1;
  if (!flushed || !closed) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "write error");
    return QELDF_RC_WRITE_ERROR;
  }
  const int rc = index.addData(b->document, b->currentBlock, b->dataFilePath, b->folder);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "addData fail, [%d]", rc);
    return rc;
  }
  b->dataFilePath.clear();
  ++b->currentBlock;
  return QELDF_RC_OK;
}

int completeDocument(Index& index, QelwkSCBStoreDoc* b, int* docId) {
  static constexpr const char* kSig = "StoreData";
  QelDfDocDescription desc;
  int rc = index.getDocDesc(b->document, &desc, b->folder);
  if (rc != QELDF_RC_OK) return rc;
  desc.DocBlockNum = b->storeMode == QELDF_MODE_ONE_FILE ? 1 : b->currentBlock - 1;
  desc.DocSize = b->totalBytes;
  qeldf::stampNow(desc.DocCreateDateTime);
  // Every data file was flushed when it was closed; their names must be on disk as well
  // before the document counts as complete.
  std::string dir;
  if (index.directory(b->folder, &dir) != QELDF_RC_OK ||
      !syncDirectory(*b->io, dir)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "write error");
    return QELDF_RC_WRITE_ERROR;
  }
  rc = index.completeDoc(b->document, desc, b->folder);
  if (rc != QELDF_RC_OK) return rc;
  if (docId != nullptr) *docId = b->document;
  b->document = 0;  // complete: nothing is left for an abort to remove
  return QELDF_RC_FINISHED;
}

}  // namespace

int storeDoc(Index& index, QelwkSCBStoreDoc* block, int folder, int mode, const char* owner,
             int ownerLen, const char* comment, int commentLen, int* docId) {
  static constexpr const char* kSig = "StoreDoc";
  if (mode != QELDF_MODE_FILE_PER_PIECE && mode != QELDF_MODE_ONE_FILE)
    return QELDF_RC_BAD_STORE_MODE;
  if (folderIndex(folder) < 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "folder not found");
    return QELDF_RC_NO_FOLDER;
  }
  int doc = 0;
  int rc = index.saveNewDoc(owner, ownerLen, comment, commentLen, folder, &doc);
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "save new document failed");
    return rc;
  }
  block->currentBlock = 1;
  block->storeMode = mode;
  block->document = doc;
  block->totalBytes = 0;
  block->folder = folder;
  block->dataFile = -1;
  block->dataFilePath.clear();
  block->blockOpen = false;
  block->recordDone = false;

  if (folder != QELDF_FOLDER_ERROR_MESSAGE) return QELDF_RC_OK;
  // A record of 30002 is complete as soon as it is opened. Its reference is counted while it
  // is still incomplete, so from the moment a list shows the record the document it names is
  // kept; a record that cannot be completed takes its count back.
  // A comment naming a document that is not there counts nothing (traced); a count that
  // cannot be written takes the record back, so no listed record lacks the count it holds.
  rc = referDoc(index, comment, commentLen);
  if (rc == QELDF_RC_OK) {
    rc = index.setDocState(doc, kDocComplete, folder);
    if (rc != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "setDocState fail, [%d]", rc);
      if (referencedDoc(comment, commentLen) > 0) unreferDoc(index, comment, commentLen);
    }
  }
  if (rc != QELDF_RC_OK) {
    index.deleteDocInfo(doc, folder);
    block->document = 0;
    return rc;
  }
  if (docId != nullptr) *docId = doc;
  block->recordDone = true;
  return QELDF_RC_OK;
}

int storeDDD(Index& index, QelwkSCBStoreDoc* block, const qelwdDBD* dbd) {
  if (dbd == nullptr) return QELDF_RC_NO_HANDLE;
  if (block->recordDone) {  // a record holds no blocks
    QELWL_TRACE(kModule, __LINE__, "StoreDDD", 1, "write error: the record is complete");
    return QELDF_RC_WRITE_ERROR;
  }
  const int rc = index.addDDD(block->document, block->currentBlock, *dbd, block->folder);
  if (rc != QELDF_RC_OK) {
    // Nothing of a document without its descriptor can be used: remove it, data files too.
    abortStore(index, block);
    return rc;
  }
  std::memcpy(block->extension, qeldf::extensionFor(dbd->DataFormatCode, qeldf::ExtTable::System),
              sizeof block->extension);
  block->extension[sizeof block->extension - 1] = '\0';
  return QELDF_RC_OK;
}

int storeData(Index& index, QelwkSCBStoreDoc* block, Flags flags, const char* data, int len,
              int* docId) {
  static constexpr const char* kSig = "StoreData";
  const bool start = flags.BlockStart != 0;
  const bool docEnd = flags.DocumentEnd != 0;
  const bool end = flags.BlockEnd != 0 || docEnd;  // the last data of a document ends its block
  if (len < 0 || (len > 0 && data == nullptr)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "write error: invalid data length %d", len);
    return QELDF_RC_WRITE_ERROR;
  }
  if (block->storeMode == QELDF_MODE_FILE_PER_PIECE) {
    // A file per block: a block starts once and its data follow it.
    if (start == block->blockOpen) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1,
                  start ? "write error: block start while a block is open"
                        : "write error: data without an open block");
      return QELDF_RC_WRITE_ERROR;
    }
  } else if (!start && block->dataFile < 0 && block->dataFilePath.empty()) {
    // One file for the document: only data before its first block start have nowhere to go;
    // a block start inside an open block goes on in the same file.
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "write error: data without an open block");
    return QELDF_RC_WRITE_ERROR;
  }
  if (block->document == 0 || block->recordDone) {  // nothing left to store into
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "write error: no document");
    return QELDF_RC_WRITE_ERROR;
  }
  if (block->dataFile < 0 && !block->dataFilePath.empty()) {
    // Closing the last block failed: its file is not recorded, and only the path kept here
    // lets the abort remove it. No new file may take that place.
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "write error: the last block was not recorded");
    return QELDF_RC_WRITE_ERROR;
  }
  if (static_cast<uint64_t>(block->totalBytes) + static_cast<uint64_t>(len) > UINT32_MAX) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "disk full: document too large");
    return QELDF_RC_DISK_FULL;
  }

  const bool newFile =
      start && (block->storeMode == QELDF_MODE_FILE_PER_PIECE || block->dataFile < 0);
  if (newFile) {
    std::string dir;
    int rc = index.directory(block->folder, &dir);
    if (rc != QELDF_RC_OK) return rc;
    rc = createDataFile(dir, "QEL", block->extension, &block->dataFile, &block->dataFilePath);
    if (rc != QELDF_RC_OK) return rc;
  }
  if (start) block->blockOpen = true;

  block->pending.append(data, static_cast<std::size_t>(len));
  block->totalBytes += static_cast<uint32_t>(len);
  int rc = writePending(block, false);
  if (rc != QELDF_RC_OK) return rc;

  if (end) {
    block->blockOpen = false;
    if (block->storeMode == QELDF_MODE_FILE_PER_PIECE || docEnd) {
      rc = closeBlockFile(index, block);
      if (rc != QELDF_RC_OK) return rc;
    }
  }
  if (docEnd) return completeDocument(index, block, docId);
  return QELDF_RC_OK;
}

void abortStore(Index& index, QelwkSCBStoreDoc* block) {
  if (block->recordDone) return;  // a complete record stays; only its handle goes
  block->pending.clear();
  block->pending.shrink_to_fit();
  if (block->dataFile >= 0) {
    ::close(block->dataFile);
    block->dataFile = -1;
  }
  if (!block->dataFilePath.empty()) {
    forgetDataFile(block->dataFilePath);
    ::unlink(block->dataFilePath.c_str());
    block->dataFilePath.clear();
  }
  if (block->document != 0) {
    for (int b = 1; b < block->currentBlock; ++b) {
      std::string path;
      if (index.getDataFile(block->document, b, &path, block->folder) == QELDF_RC_OK &&
          !path.empty()) {
        forgetDataFile(path);
        ::unlink(path.c_str());
      }
    }
    index.deleteDocInfo(block->document, block->folder);
    block->document = 0;
  }
  block->blockOpen = false;
}

}  // namespace qelwk
