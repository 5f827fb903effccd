// qelwpstr.cpp - the print cabinet's store pipeline.
#include "qelwpstr.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "qelwl.h"
#include "qelwpprt.h"
#include "qelwqext.h"
#include "qelwqtmp.h"
#include "qelwv.h"

namespace {

// Collects a document's data in page files and prints them into one job. qelwpStoreDocBody checks
// mode, folder and printer and starts the job, qelwpStoreDDDBody records the format of the data to
// come, and qelwpStoreDataBody appends to the page file. When that file is complete, printBlock
// counts its pages and printPage converts and draws them one by one. All state sits in the control
// block, whose temps list names the temporary files still to be removed, so discard() can clean up
// after a stop at any step.
constexpr const char* kModule = "qelwpstr";
constexpr const char* kDocSig = "StoreDoc(QelwpSCBStoreDoc*,int,int)";
constexpr const char* kDataSig = "StoreData(QelwpSCBStoreDoc*,Flags,char*,int,int*)";
constexpr const char* kJobName = "Quarrix Varnok";

// Process-wide, unlike the rest of the state here; null stands for write(2).
std::atomic<QelwpWriteFn> gWrite{nullptr};

long writePage(int fd, const void* data, size_t len) {
  const QelwpWriteFn fn = gWrite.load();
  return fn != nullptr ? fn(fd, data, len) : static_cast<long>(::write(fd, data, len));
}

bool isOnePage(uint32_t code) {
  return code == QELDF_FMT_DEFAULT || code == QELDF_FMT_BLA || code == QELDF_FMT_BMP ||
         code == QELDF_FMT_PCX || code == QELDF_FMT_JPG;
}

// Hands rc back so that a caller can trace and return in one statement.
int trace(int rc, const char* what) {
  QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "%s", what);
  return rc;
}

// A new temporary file of the block, created exclusively in TempDirectory.
bool makeTemp(QelwpSCBStoreDoc& b, const char* prefix, const char* ext, std::string* path,
              int* fd = nullptr) {
  if (!qelwq::makeUniqueTempFile(b.tempDirectory, prefix, ext, path, fd)) return false;
  // Listed as soon as it exists, so discard() finds the file even if a later step fails.
  b.temps.push_back(*path);
  return true;
}

// An empty path is accepted, so callers need not know whether a file was made: printPage calls
// this for BMP pages too, where made stays empty.
void dropTemp(QelwpSCBStoreDoc& b, std::string* path) {
  if (path->empty()) return;
  ::unlink(path->c_str());
  b.temps.erase(std::remove(b.temps.begin(), b.temps.end(), *path), b.temps.end());
  path->clear();
}

// Prints page i of the block's page file.
int printPage(QelwpSCBStoreDoc& b, int i) {
  const uint32_t code = b.descriptor.DataFormatCode;
  // made names only a file created by the conversion. A BMP block is drawn straight from its page
  // file, which must not be removed here, as qelwpStoreDataBody drops it once the block is done.
  std::string bitmap = b.pageFile, made;
  char what[64];
  if (code != QELDF_FMT_BMP) {
    if (!makeTemp(b, "B", "BMP", &made)) return trace(QELDF_RC_NO_FILE_NAME, "open error");
    bitmap = made;
    const int r = code == QELDF_FMT_JPG
                      ? jpeg_to_bmp(b.pageFile.c_str(), made.c_str(), 1)
                      : qelwvImageConv(b.pageFile.c_str(), &b.descriptor, i, made.c_str(), 0,
                                       QELWV_KIND_BITMAP, nullptr);
    if (r != 0) {
      std::snprintf(what, sizeof what, code == QELDF_FMT_JPG ? "jpeg_to_bmp() failed in page[%d]"
                                                             : "ImageConv failed in page[%d]",
                    i);
      dropTemp(b, &made);
      QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_DETAIL, "image library result %d", r);
      return trace(qelwp::cabinetCode(r), what);
    }
  }
  // The paper is set before startPage because the settings apply to pages started afterwards.
  if (b.folder.AutoPaperSize != 0) qelwp::selectPaper(*b.printer, bitmap, i, b.folder, b.settings);
  int rc = b.printer->startPage();
  if (rc != 0) {
    std::snprintf(what, sizeof what, "StartPage failed in page[%d]", i);
    rc = trace(QELDF_RC_PRINT_FAILED, what);
  } else {
    // If drawing fails, the page is not ended; a failed store gives up the whole job, not the
    // single page.
    rc = qelwp::printOnePage(*b.printer, bitmap, b.folder.PrintMode);
    if (rc == QELDF_RC_OK && b.printer->endPage() != 0) {
      std::snprintf(what, sizeof what, "EndPage failed in page[%d]", i);
      rc = trace(QELDF_RC_PRINT_FAILED, what);
    }
  }
  dropTemp(b, &made);
  return rc;
}

// The end of a block: count its pages and print them.
int printBlock(QelwpSCBStoreDoc& b) {
  const uint32_t code = b.descriptor.DataFormatCode;
  int count = 1;
  if (!isOnePage(code)) {
    const int r = qelwvGetPageNum(b.pageFile.c_str(), &count);
    // A count below 1 is a failure even when the library reports success; otherwise the loop would
    // print nothing and the block would pass as printed.
    if (r != 0 || count < 1) {
      QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_DETAIL, "image library result %d", r);
      return trace(r != 0 ? qelwp::cabinetCode(r) : QELDF_RC_PRINT_FAILED, "GetPageNum failed");
    }
  }
  for (int i = 1; i <= count; ++i) {
    // Stops at the first bad page. Pages already drawn are in the job but not yet handed to the
    // printer.
    if (const int rc = printPage(b, i); rc != QELDF_RC_OK) return rc;
  }
  return QELDF_RC_OK;
}

}  // namespace

namespace qelwp {

void setWriteFn(QelwpWriteFn fn) { gWrite.store(fn); }

int cabinetCode(int r) {
  switch (r) {
    case QELWV_OK:
      return QELDF_RC_OK;
    case QELWV_RC_MEMORY:
      return QELDF_RC_NO_MEMORY;
    case QELWV_RC_TOOLARGE:
      return QELDF_RC_PRINT_NO_MEMORY;
    default:
      return QELDF_RC_PRINT_FAILED;
  }
}

}  // namespace qelwp

// Every member is left in its empty state, so a second run, such as the destructor after an abort,
// finds nothing to do. The page file needs no unlink of its own because makeTemp listed it in
// temps.
void QelwpSCBStoreDoc::discard() {
  if (printer) {
    printer->abort();
    printer.reset();
  }
  if (openFile >= 0) ::close(openFile);
  openFile = -1;
  for (const std::string& t : temps) ::unlink(t.c_str());
  temps.clear();
  pageFile.clear();
}

int qelwpStoreDocBody(QelwpCabinet& cab, QelwpSCBStoreDoc& b, int folder, int mode) {
  if (mode != QELDF_MODE_FILE_PER_PIECE && mode != QELDF_MODE_ONE_FILE) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, QELWL_LEVEL_FAILURE, "invalid store mode");
    return QELDF_RC_BAD_STORE_MODE;
  }
  // The sign is tested before the cast, since -1 would turn into 4294967295 and be looked up as a
  // folder number.
  if (folder <= 0 || !cab.folderForStore(static_cast<uint32_t>(folder), &b.folder,
                                         &b.tempDirectory)) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, QELWL_LEVEL_FAILURE, "folder not found");
    return QELDF_RC_NO_FOLDER;
  }
  b.folderNumber = static_cast<uint32_t>(folder);
  b.storeMode = mode;
  b.blockCounter = 1;
  b.byteCount = 0;
  b.openFile = -1;
  b.pageFile.clear();
  const std::string name = b.folder.printer();
  if (!b.folder.settings(&b.settings)) b.settings = qelprt::makeDevMode(name);
  // The device name inside the settings is replaced, so the printer checked below and the one in
  // the job's settings are the same.
  std::memset(b.settings.dmDeviceName, 0, sizeof b.settings.dmDeviceName);
  std::strncpy(b.settings.dmDeviceName, name.c_str(), sizeof b.settings.dmDeviceName - 1);
  qelprt::Backend& backend = qelprt::backend();
  // A name that fills the field would lose its end in the copy above and could then mean another
  // printer, so it is refused.
  if (name.empty() || name.size() >= sizeof b.settings.dmDeviceName ||
      !backend.printerExists(name)) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, QELWL_LEVEL_FAILURE,
                "create printer device context failed");
    return QELDF_RC_NO_HANDLE;
  }
  std::string pdf;
  int fd = -1;
  // The job's output file is not entered in temps; path and descriptor go to startJob and are not
  // touched here again.
  if (!qelwq::makeUniqueTempFile(b.tempDirectory, "J", "PDF", &pdf, &fd)) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, QELWL_LEVEL_FAILURE, "open error");
    return QELDF_RC_NO_FILE_NAME;
  }
  int rc = 0;
  b.printer = backend.startJob(b.settings, kJobName, fd, pdf, &rc);
  if (!b.printer) {
    if (rc == QELDF_RC_NO_HANDLE) {
      QELWL_TRACE(kModule, __LINE__, kDocSig, QELWL_LEVEL_FAILURE,
                  "create printer device context failed");
      return QELDF_RC_NO_HANDLE;
    }
    QELWL_TRACE(kModule, __LINE__, kDocSig, QELWL_LEVEL_FAILURE, "StartDoc failed");
    return QELDF_RC_PRINT_FAILED;
  }
  return QELDF_RC_OK;
}

// Has to come before the data it describes: the format gives the page file its extension at the
// block's start and picks the conversion at its end. In store mode 2 the last descriptor received
// decides how the whole file is printed.
int qelwpStoreDDDBody(QelwpSCBStoreDoc& b, const qelwdDBD& dbd) {
  std::memcpy(&b.descriptor, &dbd, sizeof b.descriptor);
  return QELDF_RC_OK;
}

int qelwpStoreDataBody(QelwpSCBStoreDoc& b, const Flags& flags, const char* data, int len,
                       int* docId) {
  if (!b.printer) return trace(QELDF_RC_PRINT_FAILED, "no print job");
  if (len < 0 || (len > 0 && data == nullptr)) return trace(QELDF_RC_WRITE_ERROR, "write error");
  // In store mode 2 the file stays open from piece to piece, so a later BlockStart finds openFile
  // set and the data are appended. In mode 1 each block has closed its file, and the next start
  // makes a new one.
  if (flags.BlockStart != 0 && b.openFile < 0 && (b.storeMode == 1 || b.blockCounter == 1)) {
    char ext[4];
    qelwq::getExtensionByType(b.descriptor.DataFormatCode, ext);
    if (!makeTemp(b, "P", ext, &b.pageFile, &b.openFile)) {
      return trace(QELDF_RC_NO_FILE_NAME, "open error");
    }
  }
  if (len > 0) {
    if (b.openFile < 0) return trace(QELDF_RC_WRITE_ERROR, "write error");
    long n = -1;
    do {
      // Cleared before each try so that an EINTR left by an earlier call cannot keep the loop
      // going.
      errno = 0;
      n = writePage(b.openFile, data, static_cast<size_t>(len));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return trace(QELDF_RC_WRITE_ERROR, "write error");
    // A partial write is reported as a full disk; the remainder is not tried.
    if (n < len) return trace(QELDF_RC_DISK_FULL, "disk full");
  }
  b.byteCount += static_cast<uint32_t>(len);
  // Flags with BlockEnd alone finish the file in store mode 1 but leave it open in mode 2, where
  // only DocumentEnd finishes it.
  const bool blockEnd =
      (flags.BlockEnd != 0 && (b.storeMode == 1 || flags.DocumentEnd != 0)) ||
      flags.DocumentEnd != 0;
  if (blockEnd && b.openFile >= 0) {
    const int fd = b.openFile;
    // Forgotten before the close, so that discard() cannot close the same number again after it
    // may have been given to another file.
    b.openFile = -1;
    int rc = ::close(fd) == 0 ? QELDF_RC_OK : trace(QELDF_RC_WRITE_ERROR, "write error");
    if (rc == QELDF_RC_OK) rc = printBlock(b);
    ++b.blockCounter;
    dropTemp(b, &b.pageFile);
    if (rc != QELDF_RC_OK) return rc;
  }
  if (flags.DocumentEnd != 0) {
    // Taken out of the block first: the job is destroyed on both ways out, discard() no longer
    // aborts it, and further data meet the "no print job" answer above.
    std::unique_ptr<qelprt::Job> job = std::move(b.printer);
    // A job the printer did not take fails the store, so the document is kept.
    if (job->end() != 0) return trace(QELDF_RC_PRINT_FAILED, "EndDoc failed");
    if (docId != nullptr) *docId = 0;
    return QELDF_RC_FINISHED;
  }
  return QELDF_RC_OK;
}

void qelwpStoreAbort(QelwpSCBStoreDoc& b) { b.discard(); }
