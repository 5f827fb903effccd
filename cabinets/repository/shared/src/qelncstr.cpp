// qelncstr.cpp - the first stage of a repository store: blocks into temporary files, pages
// converted by the folder's modes into the list of page files.
#include "qelncstr.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "qelnccab.h"
#include "qelncimg.h"
#include "qelwl.h"
#include "qelwqtmp.h"

namespace qelnc {

namespace {

constexpr const char* kModule = "qelncstr";
constexpr const char* kSig = "StoreData(QelncSCBStoreDoc*,Flags,char*,int,int*)";

bool isColour(uint32_t format) { return format == QELDF_FMT_BMP || format == QELDF_FMT_JPG; }

// Formats whose files hold one page.
bool singlePage(uint32_t format) {
  return format == QELDF_FMT_DEFAULT || format == QELDF_FMT_BLA || format == QELDF_FMT_BMP ||
         format == QELDF_FMT_PCX || format == QELDF_FMT_JPG;
}

// Puts a finished file in the list under the current block number. The descriptor is the block's
// own except for the format, which must be that of the file itself: a BMP block turned into JPEG
// is listed as JPEG, and pageContentClass then gives 207.
void addFile(QelncSCBStoreDoc& b, const std::string& path, uint32_t format, bool target = false,
             int pages = 1) {
  QelncFileInfo f;
  f.blockNumber = b.blockNumber;
  f.descriptor = b.dbd;
  f.descriptor.DataFormatCode = format;
  f.path = path;
  f.target = target;
  f.pages = pages;
  b.files.push_back(std::move(f));
}

// The target collected so far goes to the list (when it has pages), so that a page put in the
// list after it keeps its place; the next appended page begins a new target.
void flushTarget(QelncSCBStoreDoc& b) {
  if (b.targetPath.empty()) return;
  if (b.targetPages > 0) {
    addFile(b, b.targetPath, QELDF_FMT_TIF, true, b.targetPages);
  } else {
    // storeDDDBody creates the target before any page exists, so an empty one can be left over
    // here.
    removeFile(b.targetPath);
  }
  b.targetPath.clear();
  b.targetPages = 0;
}

// Does nothing while a target is open, so it can be called for each block and each page.
int ensureTarget(QelncSCBStoreDoc& b) {
  if (!b.targetPath.empty()) return QELDF_RC_OK;
  const char* prefix = b.convMode == kModeMultiB ? "CA1_" : "CA2_";
  if (!qelwq::makeUniqueTempFile(b.settings.TempDirectory, prefix, "TMP", &b.targetPath)) {
    b.targetPath.clear();
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "create target file failed");
    return QELDF_RC_NO_FILE_NAME;
  }
  b.targetPages = 0;
  return QELDF_RC_OK;
}

// Appends a converted page to the target; when that fails, the page file goes to the list in
// its place instead (after the target so far).
void appendPage(QelncSCBStoreDoc& b, const std::string& page, uint32_t pageFormat) {
  const QelncImageOps& img = imageOps();
  if (ensureTarget(b) == QELDF_RC_OK && img.appFileTiff(b.targetPath.c_str(), page.c_str()) == 0) {
    ++b.targetPages;
    // The page now lives in the target, and its own file is no longer needed.
    removeFile(page);
    return;
  }
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "qelwvAppFileTiff() failed");
  // With pages 1 and 2 in the target and page 3 failing, the list gets the two-page target, then
  // the file of page 3; page 4 opens a new target.
  flushTarget(b);
  addFile(b, page, pageFormat);
}

// The unconverted page goes to the list in its place. When the receiving file holds several
// pages it is put in the list once (for its first failing page).
void keepUnconverted(QelncSCBStoreDoc& b, uint32_t format, bool* receivingKept) {
  // The flag also tells processReceivingFile that the list now owns the file and it must not be
  // deleted.
  if (*receivingKept) return;
  flushTarget(b);
  addFile(b, b.receivingPath, format);
  *receivingKept = true;
}

// Mode 0 / 12: the page converted to a TIFF page and appended to the target.
int pageToTarget(QelncSCBStoreDoc& b, uint32_t format, int page, bool* kept) {
  const QelncImageOps& img = imageOps();
  const bool colour = isColour(format);
  const bool multiC = b.convMode == kModeMultiC;
  std::string source = b.receivingPath;
  std::string jpeg;
  // A BMP takes a detour through a temporary JPEG. If that fails, source still names the BMP and
  // the TIFF is made from it directly.
  if (colour && format == QELDF_FMT_BMP) {
    if (!makeTemp(b, multiC ? "CBA_" : "CB3_", "TMP", &jpeg)) return QELDF_RC_NO_FILE_NAME;
    if (img.bmpToJpeg(b.receivingPath.c_str(), jpeg.c_str(), 75) == 0) {
      source = jpeg;
    } else {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "bmp_to_jpeg() failed");
      removeFile(jpeg);
      jpeg.clear();
    }
  }
  std::string out;
  const char* prefix = multiC ? "CB9_" : (colour ? "CB2_" : "CB4_");
  if (!makeTemp(b, prefix, "TMP", &out)) {
    removeFile(jpeg);
    return QELDF_RC_NO_FILE_NAME;
  }
  const int kind = (colour || multiC) ? QELWV_KIND_COLOR_TIFF : QELWV_KIND_TIFF;
  const int conv = img.imageConv(source.c_str(), &b.dbd, page, out.c_str(), 0, kind, nullptr);
  // The intermediate JPEG is finished with whether the conversion worked or not; an empty path is
  // ignored.
  removeFile(jpeg);
  if (conv != 0) {
    removeFile(out);
    int rc = QELDF_RC_OK;
    // The original page is listed in either case. What differs is the result: mode 12 reports
    // every conversion error, the other mode only QELDF_RC_IMAGE_CONV on a colour page.
    if (multiC) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "ImageConv(%u) rc:%d", format, conv);
      rc = conv;
    } else {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "qelwvImageConv() failed");
      if (colour && conv == QELDF_RC_IMAGE_CONV) rc = conv;
    }
    keepUnconverted(b, format, kept);
    return rc;
  }
  appendPage(b, out, QELDF_FMT_TIF);
  return QELDF_RC_OK;
}

// Conversion into a new file; on failure the unconverted page goes to the list.
int convertPage(QelncSCBStoreDoc& b, uint32_t format, int page, const char* prefix, int kind,
                uint32_t outFormat, bool* kept) {
  // A failed conversion still counts as success here, since the original stands in for the page;
  // only a missing temporary file is an error.
  std::string out;
  if (!makeTemp(b, prefix, "TMP", &out)) return QELDF_RC_NO_FILE_NAME;
  if (imageOps().imageConv(b.receivingPath.c_str(), &b.dbd, page, out.c_str(), 0, kind, nullptr) !=
      0) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "qelwvImageConv() failed");
    removeFile(out);
    keepUnconverted(b, format, kept);
    return QELDF_RC_OK;
  }
  addFile(b, out, outFormat);
  return QELDF_RC_OK;
}

// A BMP page to JPEG; on failure the BMP goes to the list as it is.
int bmpPageToJpeg(QelncSCBStoreDoc& b, const char* prefix, bool* kept) {
  std::string out;
  if (!makeTemp(b, prefix, "TMP", &out)) return QELDF_RC_NO_FILE_NAME;
  if (imageOps().bmpToJpeg(b.receivingPath.c_str(), out.c_str(), 75) != 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "bmp_to_jpeg() failed");
    removeFile(out);
    keepUnconverted(b, QELDF_FMT_BMP, kept);
    return QELDF_RC_OK;
  }
  addFile(b, out, QELDF_FMT_JPG);
  return QELDF_RC_OK;
}

// Chooses the treatment by the mode that storeDDDBody set. The page number matters only to the
// routes that call imageConv; bmpPageToJpeg and keepUnconverted take the whole receiving file.
int processPage(QelncSCBStoreDoc& b, uint32_t format, int page, bool* kept) {
  switch (b.convMode) {
    case kModeMultiB:
    case kModeMultiC:
      return pageToTarget(b, format, page, kept);
    case kModeSingleB:
      if (format == QELDF_FMT_JPG) {
        keepUnconverted(b, format, kept);
        return QELDF_RC_OK;
      }
      if (format == QELDF_FMT_BMP) return bmpPageToJpeg(b, "CB5_", kept);
      return convertPage(b, format, page, "CB6_", QELWV_KIND_TIFF, QELDF_FMT_TIF, kept);
    case kModeJpeg:
      if (format == QELDF_FMT_BMP) return bmpPageToJpeg(b, "CB7_", kept);
      keepUnconverted(b, format, kept);
      return QELDF_RC_OK;
    case kModeSingleC:
      return convertPage(b, format, page, "CBB_", QELWV_KIND_COLOR_TIFF, QELDF_FMT_TIF, kept);
    default:  // 2 and 11: the received file as it is, once
      keepUnconverted(b, format, kept);
      return QELDF_RC_OK;
  }
}

// Converts the pages of the closed receiving file into the list.
int processReceivingFile(QelncSCBStoreDoc& b) {
  const uint32_t format = b.dbd.DataFormatCode;
  bool kept = false;
  int pages = 1;
  // Pages are counted only when the format can hold several and the mode converts them; otherwise
  // the count stays 1. A file whose pages cannot be counted is listed whole, without an error.
  if (!singlePage(format) && b.convMode != kModeKeep && b.convMode != kModeKeepC &&
      imageOps().getPageNum(b.receivingPath.c_str(), &pages) != 0) {
    keepUnconverted(b, format, &kept);
    b.receivingPath.clear();
    return QELDF_RC_OK;
  }
  int rc = QELDF_RC_OK;
  // An error does not end the loop, so later pages still reach the list, and the last error is
  // returned. If page 2 of a three-page TIFF fails in a single-page mode, the list holds page 1,
  // the whole original, then page 3.
  for (int p = 1; p <= pages; ++p) {
    const int r = processPage(b, format, p, &kept);
    if (r != QELDF_RC_OK) rc = r;
  }
  if (!kept) removeFile(b.receivingPath);
  // The file is now deleted or owned by the list. The empty path keeps storeCleanup from removing
  // it a second time and lets mode 2 open a new one.
  b.receivingPath.clear();
  return rc;
}

// write() may take only part of the data: if it accepts 4 of 10 bytes, the loop goes on with the
// remaining 6. Interrupted calls are repeated, and a full disk has its own code. Length 0 succeeds
// without touching data.
int writeAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 && errno == ENOSPC ? QELDF_RC_DISK_FULL : QELDF_RC_WRITE_ERROR;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return QELDF_RC_OK;
}

// Resetting fd to -1 marks that no block is open and makes a second call harmless.
void closeReceiving(QelncSCBStoreDoc& b) {
  if (b.fd >= 0) ::close(b.fd);
  b.fd = -1;
}

}  // namespace

bool makeTemp(const QelncSCBStoreDoc& b, const char* prefix, const char* ext, std::string* path) {
  if (qelwq::makeUniqueTempFile(b.settings.TempDirectory, prefix, ext, path)) return true;
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "create temp file failed");
  return false;
}

// An empty path means no file, so callers need not test first. A failing unlink is ignored.
void removeFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// Monochrome formats use targetDataFormatB: 0 collects pages in one target, 1 makes single files,
// anything else keeps the input. For BMP and JPEG, targetDataFormatC is itself the mode when it
// lies in 10 to 13; 14, for example, keeps the input.
int conversionMode(uint32_t format, const QelncFolderInfo& folder) {
  switch (format) {
    case QELDF_FMT_BLA:
    case QELDF_FMT_TIF:
    case QELDF_FMT_PCX:
    case QELDF_FMT_DCX:
      if (folder.targetDataFormatB == 0) return kModeMultiB;
      if (folder.targetDataFormatB == 1) return kModeSingleB;
      return kModeKeep;
    case QELDF_FMT_BMP:
    case QELDF_FMT_JPG:
      if (folder.targetDataFormatC >= 10 && folder.targetDataFormatC <= 13) {
        return static_cast<int>(folder.targetDataFormatC);
      }
      return kModeKeep;
    default:
      return kModeKeep;
  }
}

uint32_t pageContentClass(const QelncFileInfo& file, int lastMode,
                          const std::vector<QelncConv>& conversions) {
  switch (file.descriptor.DataFormatCode) {
    case QELDF_FMT_TIF:
      // A TIFF gets 12 when it is a collected target or the last mode was a collecting one,
      // otherwise 13.
      return file.target || lastMode == kModeMultiB || lastMode == kModeMultiC ? 12 : 13;
    case QELDF_FMT_BMP:
      return 73;
    case QELDF_FMT_JPG:
      return 207;
    default:
      return conversionClass(conversions, file.descriptor.DataFormatCode);
  }
}

QelncAttrTable inputAttributes(uint32_t documentId, uint32_t folderId, const std::string& comment,
                               const std::string& owner, uint32_t dataType) {
  // Stays empty when the local time cannot be worked out. The fraction is always zeros, as time()
  // counts whole seconds.
  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) != nullptr) {
    std::strftime(when, sizeof when, "%Y-%m-%d-%H.%M.%S.000000", &tm);
  }
  return {{"documentID", std::to_string(documentId)},
          {"folderID", std::to_string(folderId)},
          {"comment", comment},
          {"owner", owner},
          {"dataType", std::to_string(dataType)},
          {"createDateTime", when}};
}

// The first entry of that name wins. A missing name and an empty value look the same to the
// caller.
std::string attributeValue(const QelncAttrTable& table, const std::string& name) {
  for (const auto& [n, v] : table) {
    if (n == name) return v;
  }
  return {};
}

// Prepares the state for one document and must come before storeDDDBody and storeDataBody, which
// rely on its folder, settings and store mode. Owner and comment are copied by length, cut at
// QELDF_TEXT_SIZE, and need no terminating zero.
int storeDocBody(QelncCabinet& cabinet, QelncSCBStoreDoc& b, int folder, int mode,
                 const char* owner, int ownerLen, const char* comment, int commentLen) {
  if (mode != 1 && mode != 2) return QELDF_RC_BAD_STORE_MODE;
  auto text = [](const char* s, int len) {
    if (s == nullptr || len <= 0) return std::string();
    return std::string(s, static_cast<size_t>(len > QELDF_TEXT_SIZE ? QELDF_TEXT_SIZE : len));
  };
  b.storeMode = mode;
  b.owner = text(owner, ownerLen);
  b.comment = text(comment, commentLen);
  // The sign is tested before the cast, which would turn a negative number into a large folder id.
  if (folder <= 0 ||
      !cabinet.folderForStore(static_cast<uint32_t>(folder), &b.folder, &b.settings)) {
    return QELDF_RC_NO_FOLDER;
  }
  b.settings.Password.wipe();  // the store has no use for it
  b.folderId = static_cast<uint32_t>(folder);
  b.blockNumber = 1;
  // This only forgets the paths; deleting the files themselves is the work of storeCleanup.
  b.files.clear();
  b.targetPath.clear();
  return QELDF_RC_OK;
}

// Takes the descriptor of the coming block and derives its mode. processReceivingFile uses
// whichever descriptor is in force when the receiving file is closed.
int storeDDDBody(QelncSCBStoreDoc& b, const qelwdDBD& dbd) {
  b.dbd = dbd;
  const int previous = b.convMode;
  b.convMode = conversionMode(dbd.DataFormatCode, b.folder);
  // A target of the other kind is closed off first, so each target holds pages of one mode.
  if (!b.targetPath.empty() && previous != b.convMode) flushTarget(b);
  // Creating the target here reports a failure before any data of the block arrives.
  if (b.convMode == kModeMultiB || b.convMode == kModeMultiC) return ensureTarget(b);
  return QELDF_RC_OK;
}

// Takes one piece of data, with flags marking block and document limits. The receiving file is
// converted when its block ends, in mode 2 when the document ends, and the last piece hands the
// finished list to repository, whose result is returned.
int storeDataBody(QelncSCBStoreDoc& b, Flags flags, const char* data, int len, int* docId,
                  const QelncRepositoryStage& repository) {
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_CALL, "qx cabinet StoreData lenBody:%d", len);
  // A null pointer is allowed with length 0, so a call may carry flags alone.
  if (len < 0 || (len > 0 && data == nullptr)) return QELDF_RC_WRITE_ERROR;
  // Mode 2 collects every block in one receiving file: a new one only when none is open.
  if (flags.BlockStart && b.fd < 0 && (b.storeMode == 1 || b.receivingPath.empty())) {
    if (!qelwq::makeUniqueTempFile(b.settings.TempDirectory, "CB1_", "TMP", &b.receivingPath,
                                   &b.fd)) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "CreateTempFile");
      b.receivingPath.clear();
      return QELDF_RC_NO_FILE_NAME;
    }
  }
  if (b.fd < 0) return QELDF_RC_WRITE_ERROR;  // data outside a block
  int rc = writeAll(b.fd, data, static_cast<size_t>(len));
  if (rc != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "write:%s", b.receivingPath.c_str());
    closeReceiving(b);
    removeFile(b.receivingPath);
    b.receivingPath.clear();
    return rc;
  }
  // With three blocks, mode 1 converts three files and mode 2 one, whose list entries carry block
  // number 3.
  if (flags.BlockEnd && (b.storeMode == 1 || flags.DocumentEnd)) {
    closeReceiving(b);
    rc = processReceivingFile(b);
    if (rc != QELDF_RC_OK) return rc;
  }
  // Counted up only after the conversion, so the files carry the number of the block they came
  // from.
  if (flags.BlockEnd) ++b.blockNumber;
  if (!flags.DocumentEnd) return QELDF_RC_OK;

  // The count is read back from the target itself and replaces the number of appended pages before
  // flushTarget lists it. On failure the target stays on disk for storeCleanup.
  if (!b.targetPath.empty() && b.targetPages > 0) {
    int pages = 0;
    const int pn = imageOps().getPageNum(b.targetPath.c_str(), &pages);
    if (pn != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "qelwvGetPageNum fn:%s pn:%d rc:%d",
                  b.targetPath.c_str(), pages, pn);
      return pn;
    }
    b.targetPages = pages;
  }
  flushTarget(b);
  if (b.files.empty()) return QELDF_RC_WRITE_ERROR;  // a document without data
  return repository(b, docId);
}

// Deletes every temporary file the store still knows, those in the list included, so it must not
// run before the repository stage is done with them. Paths and list are emptied, and a second call
// finds nothing to do.
void storeCleanup(QelncSCBStoreDoc& b) {
  closeReceiving(b);
  removeFile(b.receivingPath);
  b.receivingPath.clear();
  removeFile(b.targetPath);
  b.targetPath.clear();
  for (const QelncFileInfo& f : b.files) removeFile(f.path);
  b.files.clear();
}

}  // namespace qelnc
