// qelwqstr.cpp - the file cabinet's store pipeline.
#include "qelwqstr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "qeldfutil.h"
#include "qelresutf8.h"
#include "qelsysfile.h"
#include "qelwl.h"
#include "qelwqdll.h"
#include "qelwqdsc.h"
#include "qelwqexe.h"
#include "qelwqext.h"
#include "qelwqimg.h"
#include "qelwqnam.h"
#include "qelwqntf.h"
#include "qelwqopt.h"

namespace {

constexpr const char* kModule = "qelwqstr";  // the trace source name operators know
constexpr const char* kDocSig = "StoreDoc(QelwqSCBStoreDoc*,int,int,char*,int,char*,int,char*,int,int*)";
constexpr const char* kDddSig = "StoreDDD(QelwqSCBStoreDoc*,char*,int,qelwdDBD*)";
constexpr const char* kDataSig = "StoreData(QelwqSCBStoreDoc*,Flags,char*,int,int*)";

constexpr int kJpegQuality = 75;
constexpr int kPageSuffixMax = 999;    // distinct names for pages that share a number
constexpr int kTimeNameTries = 10;     // seconds a format-1 name may wait for a free second

// Codes that are one page whatever their file holds.
bool isOnePage(uint32_t code) {
  return code == QELDF_FMT_DEFAULT || code == QELDF_FMT_BLA || code == QELDF_FMT_BMP ||
         code == QELDF_FMT_PCX || code == QELDF_FMT_JPG;
}

// Codes the folder's DataFormat applies to; every other code is stored as delivered.
bool dataFormatApplies(uint32_t code) {
  return code == QELDF_FMT_BLA || code == QELDF_FMT_TIF || code == QELDF_FMT_BMP ||
         code == QELDF_FMT_PCX || code == QELDF_FMT_DCX || code == QELDF_FMT_JPG;
}

void removeFrom(std::vector<std::string>& v, const std::string& path) {
  v.erase(std::remove(v.begin(), v.end(), path), v.end());
}

// A new temporary file of the store, owned by the block. 0 or 230 (traced with what).
int makeTemp(QelwqSCBStoreDoc& b, std::string* path, const char* what, int* fd = nullptr) {
  QelwqOptions opts;
  opts.TempDirectory = b.tempDirectory;
  if (qelwq::makeStoreTempFile(opts, path, fd) != QELDF_RC_OK) {
    QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "%s", what);
    return QELDF_RC_NO_FILE_NAME;
  }
  b.temps.push_back(*path);
  return QELDF_RC_OK;
}

void dropTemp(QelwqSCBStoreDoc& b, const std::string& path) {
  if (path.empty()) return;
  ::unlink(path.c_str());
  removeFrom(b.temps, path);
}

bool isListed(const QelwqSCBStoreDoc& b, const std::string& path) {
  return std::any_of(b.fileList.begin(), b.fileList.end(),
                     [&](const QelwqFileInfo& f) { return f.path == path; });
}

// Adds a data file of the document; a file already listed is not listed twice (a page that
// stays in its delivered multi-page file is inside the entry made for that file).
void addEntry(QelwqSCBStoreDoc& b, uint32_t page, uint32_t format, const std::string& path) {
  if (isListed(b, path)) return;
  QelwqFileInfo f;
  f.page = page;
  f.dbd = b.descriptor;
  f.dbd.DataFormatCode = format;
  f.path = path;
  b.fileList.push_back(std::move(f));
}

int writeFailure(int err) {
  QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "write:%s", std::strerror(err));
  return err == ENOSPC || err == EDQUOT ? QELDF_RC_DISK_FULL : QELDF_RC_WRITE_ERROR;
}

int writeSegment(QelwqSCBStoreDoc& b, const char* data, size_t len) {
  if (b.openFile < 0) return writeFailure(EBADF);
  const size_t whole = len;
  while (len > 0) {
    errno = 0;
    const long n = qelwq::writePage(b.openFile, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return writeFailure(errno != 0 ? errno : EIO);
    if (n == 0) return writeFailure(ENOSPC);  // nothing more fits
    data += n;
    len -= static_cast<size_t>(n);
  }
  b.writeback.wrote(b.openFile, whole);  // the disk writes while the rest comes
  return QELDF_RC_OK;
}

void traceImage(const char* what, int rc) {
  QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "%s", what);
  QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_DETAIL, "image library result %d", rc);
}

// Conversion mode 0: page i of the block into the multi-page TIFF.
int convertToTiff(QelwqSCBStoreDoc& b, int i, std::string* src, uint32_t* srcFormat) {
  const QelwqImageOps& img = qelwq::imageOps();
  std::string a;
  if (int rc = makeTemp(b, &a, "create temp file failed"); rc != QELDF_RC_OK) return rc;
  int kind = 9;
  if (*srcFormat == QELDF_FMT_BMP || *srcFormat == QELDF_FMT_JPG) {
    kind = 15;
    if (*srcFormat == QELDF_FMT_BMP) {
      std::string jpeg;
      if (int rc = makeTemp(b, &jpeg, "create temp file failed"); rc != QELDF_RC_OK) return rc;
      if (const int r = img.bmpToJpeg(src->c_str(), jpeg.c_str(), kJpegQuality); r == 0) {
        *src = jpeg;  // the page is a JPEG from now on; the BMP goes at the block's end
        *srcFormat = QELDF_FMT_JPG;
      } else {
        traceImage("bmp_to_jpeg() failed", r);
        dropTemp(b, jpeg);
      }
    }
  }
  const int r = img.imageConv(src->c_str(), &b.descriptor, i, a.c_str(), 0, kind, nullptr);
  if (r != 0) {
    traceImage("qelwvImageConv() failed", r);
    dropTemp(b, a);
    if (r == QELDF_RC_IMAGE_CONV) return r;  // the one image failure that ends a store
    addEntry(b, b.page, *srcFormat, *src);   // the page stays as delivered
    return QELDF_RC_OK;
  }
  if (const int t = img.appFileTiff(b.tiffPath.c_str(), a.c_str()); t == 0) {
    ++b.convertedPages;
    ++b.appendedPages;
    dropTemp(b, a);
  } else {
    traceImage("qelwvAppFileTiff() failed", t);
    addEntry(b, b.page, QELDF_FMT_TIF, a);  // the page stays a TIFF file of its own
  }
  return QELDF_RC_OK;
}

// Conversion mode 1: page i of the block into a file of its own.
int convertToPage(QelwqSCBStoreDoc& b, int i, uint32_t code) {
  const QelwqImageOps& img = qelwq::imageOps();
  if (code == QELDF_FMT_JPG) {
    addEntry(b, b.page, QELDF_FMT_JPG, b.pageFile);
  } else if (code == QELDF_FMT_BMP) {
    std::string a;
    if (int rc = makeTemp(b, &a, "create temp file failed"); rc != QELDF_RC_OK) return rc;
    if (const int r = img.bmpToJpeg(b.pageFile.c_str(), a.c_str(), kJpegQuality); r == 0) {
      addEntry(b, b.page, QELDF_FMT_JPG, a);
    } else {
      traceImage("bmp_to_jpeg() failed", r);
      dropTemp(b, a);
      addEntry(b, b.page, QELDF_FMT_BMP, b.pageFile);
    }
  } else {
    std::string a;
    if (int rc = makeTemp(b, &a, "create temp file failed"); rc != QELDF_RC_OK) return rc;
    const int r = img.imageConv(b.pageFile.c_str(), &b.descriptor, i, a.c_str(), 0, 9, nullptr);
    if (r == 0) {
      addEntry(b, b.page, QELDF_FMT_TIF, a);
    } else {
      traceImage("qelwvImageConv() failed", r);
      dropTemp(b, a);
      if (r == QELDF_RC_IMAGE_CONV) return r;
      addEntry(b, b.page, code, b.pageFile);
    }
  }
  ++b.convertedPages;
  return QELDF_RC_OK;
}

// The end of a block: the page file's pages by the conversion mode.
int convertBlock(QelwqSCBStoreDoc& b) {
  const uint32_t code = b.descriptor.DataFormatCode;
  int count = 1;
  if (!isOnePage(code)) {
    const int r = qelwq::imageOps().getPageNum(b.pageFile.c_str(), &count);
    if (r != 0 || count < 1) {
      // Pages that cannot be counted: the whole page file is one file as delivered.
      QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_DETAIL,
                  "qelwvGetPageNum() failed, result %d", r);
      addEntry(b, b.page, code, b.pageFile);
      return QELDF_RC_OK;
    }
  }
  if (b.convMode == 2) {
    addEntry(b, b.page, code, b.pageFile);
    ++b.page;
    return QELDF_RC_OK;
  }
  std::string src = b.pageFile;
  uint32_t srcFormat = code;
  for (int i = 1; i <= count; ++i) {
    const int rc = b.convMode == 0 ? convertToTiff(b, i, &src, &srcFormat)
                                   : convertToPage(b, i, code);
    if (rc != QELDF_RC_OK) return rc;
    ++b.page;
  }
  // The delivered file goes once its pages are in converted files.
  if (!isListed(b, b.pageFile)) dropTemp(b, b.pageFile);
  if (src != b.pageFile && !isListed(b, src)) dropTemp(b, src);
  b.pageFile.clear();
  return QELDF_RC_OK;
}

// Waits until the clock shows another second than t (at most about two seconds).
void waitNextSecond(std::time_t t) {
  for (int i = 0; i < 100 && qeldf::now() == t; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Calls tryNumber(n) for the document numbers from NextDocId (at least 1) up to INT32_MAX,
// then from 1 below it, until it answers other than "taken". Format 1 waits for the next
// second when its name is taken, so the name keeps its 14 digits.
enum class Try { Taken, Done, Failed };
template <class Fn>
bool searchNumbers(QelwqSCBStoreDoc& b, Fn&& tryNumber) {
  // From the folder's number as it is now: the stores that ended since this one opened have
  // taken the numbers below it.
  const uint32_t next =
      b.cabinet != nullptr ? b.cabinet->nextDocId(b.folderNumber, b.folder.NextDocId)
                           : b.folder.NextDocId;
  const uint32_t start = std::max<uint32_t>(1, std::min<uint32_t>(next, INT32_MAX));
  int timeTries = 0;
  auto one = [&](uint32_t n) -> int {  // 1 done, -1 failed, 0 go on
    const std::time_t t = qeldf::now();
    switch (tryNumber(n, t)) {
      case Try::Done:
        return 1;
      case Try::Failed:
        return -1;
      case Try::Taken:
        if (b.fileNameFormat == qelwq::kNameTime) {
          if (++timeTries > kTimeNameTries) return -1;
          waitNextSecond(t);
        }
        return 0;
    }
    return -1;
  };
  for (uint32_t n = start; n <= INT32_MAX; ++n) {
    if (const int r = one(n); r != 0) return r > 0;
  }
  for (uint32_t n = 1; n < start; ++n) {
    if (const int r = one(n); r != 0) return r > 0;
  }
  return false;
}

// How a claim ended: made; held by another store of the process (the directory has not
// changed for it, so a search goes on without reading it again); or the name is taken in the
// directory by now.
enum class Claim { Made, Held, Taken };

// Claims the name and the number in dir for this store (the other stores of the process then
// pass over them) and checks the directory again: a store that let go of its claim has placed
// its files by then.
Claim claimName(QelwqSCBStoreDoc& b, const std::string& dir, const std::string& name, uint32_t n,
                std::vector<std::string>* keys) {
  *keys = {qelwq::upperName(dir) + "\n" + qelwq::upperName(name),
           qelwq::upperName(dir) + "\n#" + std::to_string(n)};
  if (b.cabinet == nullptr) return Claim::Taken;
  if (!b.cabinet->claim(*keys)) return Claim::Held;
  if (!qelwq::isNameFree(dir, name, n)) {
    b.cabinet->unclaim(*keys);
    return Claim::Taken;
  }
  b.claims.insert(b.claims.end(), keys->begin(), keys->end());
  return Claim::Made;
}

void unclaimName(QelwqSCBStoreDoc& b, const std::vector<std::string>& keys) {
  if (b.cabinet != nullptr) b.cabinet->unclaim(keys);
  for (const std::string& k : keys) removeFrom(b.claims, k);
}

// What a search has learnt of a directory's names. Until a name turns out taken on disk the
// claim's own check is the only read of the directory; after that, the names kept pass over
// the taken ones.
class SkipTaken {
 public:
  explicit SkipTaken(std::string dir) : dir_(std::move(dir)) {}
  bool mayBeFree(std::string_view name, uint32_t n) {
    return !consult_ || names_.isFree(name, n);
  }
  void takenOnDisk() {
    names_.load(dir_);
    consult_ = true;
  }

 private:
  std::string dir_;
  qelwq::DirectoryNames names_;
  bool consult_ = false;
};

// Makes the document directory inside TargetDirectory under a free number.
bool createTargetDirectory(QelwqSCBStoreDoc& b, std::string* out) {
  const std::string target = qelwq::withSlash(b.folder.TargetDirectory);
  // Room for the page files inside ("/%08d_999.ext").
  const size_t byName = qelwq::longestName(target, "");
  const size_t byPath = PATH_MAX > target.size() + 32 ? PATH_MAX - target.size() - 32 : 0;
  const size_t longest = std::min(byName, byPath);
  SkipTaken names(target);
  return searchNumbers(b, [&](uint32_t n, std::time_t t) {
    const std::string name = qelwq::makeFileName(b.fileNameFormat, n, b.folder.UserString,
                                                 b.comment, t, longest);
    if (name.empty()) return Try::Failed;
    std::vector<std::string> keys;
    if (!names.mayBeFree(name, n)) return Try::Taken;
    if (const Claim c = claimName(b, target, name, n, &keys); c != Claim::Made) {
      if (c == Claim::Taken) names.takenOnDisk();
      return Try::Taken;
    }
    const std::string dir = qelwq::joinPath(target, name, "");
    if (::mkdir(dir.c_str(), 0777) == 0) {
      b.madeDirectory = dir;
      b.docNumber = n;
      *out = dir + "/";
      return Try::Done;
    }
    const int err = errno;
    unclaimName(b, keys);
    if (err == EEXIST) {
      names.takenOnDisk();  // made meanwhile
      return Try::Taken;
    }
    return Try::Failed;
  });
}

// Moves source to its target name with the extension in the document directory.
bool CreateTargetFile(QelwqSCBStoreDoc& b, const std::string& ext, std::string* out,
                      const std::string& source) {
  auto place = [&](const std::string& target) -> Try {
    switch (qelsys::placeNoReplace(source, target)) {
      case qelsys::PlaceResult::Placed:
        removeFrom(b.temps, source);
        b.placed.push_back(target);
        *out = target;
        return Try::Done;
      case qelsys::PlaceResult::Exists:
        return Try::Taken;
      case qelsys::PlaceResult::Failed:
        break;
    }
    QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_DETAIL, "place %s: %s", target.c_str(),
                std::strerror(errno));
    return Try::Failed;
  };
  if (b.fileNameFormat == qelwq::kNamePage) {
    // Inside the document's own directory; files that share a page number get "_<k>".
    char base[16];
    std::snprintf(base, sizeof base, "%08u", b.page);
    for (int k = 0; k <= kPageSuffixMax; ++k) {
      const std::string name = k == 0 ? base : std::string(base) + "_" + std::to_string(k);
      const Try t = place(qelwq::joinPath(b.docDirectory, name, ext));
      if (t != Try::Taken) return t == Try::Done;
    }
    return false;
  }
  const size_t longest = qelwq::longestName(b.docDirectory, ext);
  SkipTaken names(b.docDirectory);
  return searchNumbers(b, [&](uint32_t n, std::time_t t) {
    const std::string name = qelwq::makeFileName(b.fileNameFormat, n, b.folder.UserString,
                                                 b.comment, t, longest);
    if (name.empty()) return Try::Failed;
    std::vector<std::string> keys;
    if (!names.mayBeFree(name, n)) return Try::Taken;
    if (const Claim c = claimName(b, b.docDirectory, name, n, &keys); c != Claim::Made) {
      if (c == Claim::Taken) names.takenOnDisk();
      return Try::Taken;
    }
    const Try r = place(qelwq::joinPath(b.docDirectory, name, ext));
    if (r == Try::Done) {
      b.docNumber = n;
      return r;
    }
    unclaimName(b, keys);
    if (r == Try::Taken) names.takenOnDisk();
    return r;
  });
}

int syncFailure(const std::string& path) {
  QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "fsync:%s %s",
              std::strerror(errno), path.c_str());
  return QELDF_RC_WRITE_ERROR;
}

// Places every file of the list, runs the library and the application, syncs, writes the
// description file and sends the notification. 4, or the failure (the caller discards).
int finishDocument(QelwqCabinet& cab, QelwqSCBStoreDoc& b, int* docId) {
  if (!b.tiffPath.empty()) {
    int pages = 0;
    // Pages appended by any block count, whatever the mode of the last block.
    if (b.appendedPages > 0 ||
        (qelwq::imageOps().getPageNum(b.tiffPath.c_str(), &pages) == 0 && pages > 0)) {
      addEntry(b, 0, QELDF_FMT_TIF, b.tiffPath);
    } else {
      dropTemp(b, b.tiffPath);
    }
  }
  if (b.fileList.size() == 1) {
    b.layout = 1;
    b.docDirectory = qelwq::withSlash(b.folder.TargetDirectory);
  } else {
    b.layout = 2;
    if (!createTargetDirectory(b, &b.docDirectory)) {
      QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE,
                  "create target directory failed");
      return QELDF_RC_TARGET_DIR;
    }
    b.fileNameFormat = qelwq::kNamePage;
  }
  std::string current;
  for (QelwqFileInfo& f : b.fileList) {
    b.page = f.page;
    char ext[4];
    qelwq::getExtensionByType(f.dbd.DataFormatCode, ext);
    std::string target;
    if (b.useLibrary) {
      std::string out;
      if (int rc = makeTemp(b, &out, "create temp file failed"); rc != QELDF_RC_OK) return rc;
      const int rc = qelwq::extDLLCall(b.folder, b.owner, b.comment, f.path,
                                       f.dbd.DataFormatCode, out);
      if (rc != QELDF_RC_OK) {
        QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "ext DLL call failed");
        dropTemp(b, out);
        return rc;
      }
      if (!CreateTargetFile(b, b.folder.DLLExtension, &target, out)) {
        QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "CreateTargetFile failed");
        dropTemp(b, out);
        return QELDF_RC_TARGET_FILE;
      }
      dropTemp(b, f.path);  // the unconverted file
    } else if (!CreateTargetFile(b, ext, &target, f.path)) {
      QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "CreateTargetFile failed");
      return QELDF_RC_TARGET_FILE;
    }
    f.path = target;
    current = target;
  }
  // The placed files and their directory are on disk before anyone is told of them.
  for (const std::string& p : b.placed) {
    if (!qelsys::syncPath(p)) return syncFailure(p);
  }
  if (b.layout == 2) {
    if (!qelsys::syncPath(b.docDirectory)) return syncFailure(b.docDirectory);
    current = b.madeDirectory;
  }
  if (b.useApplication) {
    if (int rc = qelwq::extEXECall(b.folder, current, b.comment); rc != QELDF_RC_OK) return rc;
  }
  if (b.folder.DocDescFile != 0) {
    qelwq::DocDescription d;
    d.docId = b.docNumber;
    d.owner = b.owner;
    d.comment = b.comment;
    d.created = qeldf::now();
    d.blockNum = b.convertedPages;
    for (const QelwqFileInfo& f : b.fileList) d.files.push_back(f.path);
    std::string dsc;
    if (qelwq::createDocDesc(b.folder.TargetDirectory, d, &dsc) == QELDF_RC_OK) {
      b.placed.push_back(dsc);  // a store that fails after this takes it away again
    }
  }
  const std::string target = qelwq::withSlash(b.folder.TargetDirectory);
  if (!qelsys::syncPath(target)) return syncFailure(target);
  if (b.folder.ReceiptNotification != 0 && !qelwq::sendNotify(b.folder, b.folder.NotificationList)) {
    QELWL_TRACE(kModule, __LINE__, kDataSig, QELWL_LEVEL_FAILURE, "Create child process failed");
  }
  if (docId != nullptr) *docId = static_cast<int>(b.docNumber);
  cab.documentStored(b.folderNumber, b.docNumber < INT32_MAX ? b.docNumber + 1 : 1);
  // The document is complete: what was placed stays, nothing temporary is left; its names are
  // on disk now, so the claims go.
  b.releaseClaims();
  b.placed.clear();
  b.madeDirectory.clear();
  for (const std::string& t : b.temps) ::unlink(t.c_str());
  b.temps.clear();
  b.fileList.clear();
  return QELDF_RC_FINISHED;
}

std::string cutText(const char* text, int len) {
  if (text == nullptr || len <= 0) return {};
  return std::string(qelres::cutUtf8(std::string_view(text, static_cast<size_t>(len)),
                                     QELDF_TEXT_SIZE));
}

}  // namespace

QelwqSCBStoreDoc::~QelwqSCBStoreDoc() { discard(); }

void QelwqSCBStoreDoc::closeOpenFile() {
  if (openFile >= 0) {
    ::close(openFile);
    openFile = -1;
  }
}

void QelwqSCBStoreDoc::releaseClaims() {
  if (cabinet != nullptr && !claims.empty()) cabinet->unclaim(claims);
  claims.clear();
}

void QelwqSCBStoreDoc::discard() {
  closeOpenFile();
  for (const std::string& p : temps) ::unlink(p.c_str());
  for (const std::string& p : placed) ::unlink(p.c_str());
  if (!madeDirectory.empty()) ::rmdir(madeDirectory.c_str());
  temps.clear();
  placed.clear();
  madeDirectory.clear();
  fileList.clear();
  tiffPath.clear();
  pageFile.clear();
  releaseClaims();
}

int qelwqStoreDocBody(QelwqCabinet& cab, QelwqSCBStoreDoc& b, int folder, int mode,
                      const char* owner, int ownerLen, const char* comment, int commentLen) {
  if (mode != QELDF_MODE_FILE_PER_PIECE && mode != QELDF_MODE_ONE_FILE) {
    return QELDF_RC_BAD_STORE_MODE;
  }
  b.folderNumber = static_cast<uint32_t>(folder);
  b.cabinet = &cab;
  // Texts longer than the record's 1024 bytes are cut, never inside a character.
  b.owner = cutText(owner, ownerLen);
  b.comment = cutText(comment, commentLen);
  b.layout = 0;
  b.storeMode = mode;
  b.docDirectory = "_NotAssigned";
  if (folder <= 0 || !cab.folderForStore(b.folderNumber, &b.folder, &b.tempDirectory)) {
    return QELDF_RC_NO_FOLDER;
  }
  b.docNumber = 0;
  b.byteCount = 0;
  b.page = 1;
  b.openFile = -1;
  b.convertedPages = 0;
  b.tiffPath.clear();
  b.fileNameFormat = static_cast<int>(b.folder.DataFileName);
  if (b.folder.DataFileName > qelwq::kNameComment) {
    QELWL_TRACE(kModule, __LINE__, kDocSig, QELWL_LEVEL_FAILURE,
                "DataFileName %u of folder %d taken as 0", b.folder.DataFileName, folder);
    b.fileNameFormat = qelwq::kNameNumber;
  }
  b.useLibrary = !b.folder.DLLName.empty();
  b.useApplication = !b.folder.EXEName.empty();
  return QELDF_RC_OK;
}

int qelwqStoreDDDBody(QelwqSCBStoreDoc& b, const qelwdDBD& dbd) {
  std::memcpy(&b.descriptor, &dbd, sizeof b.descriptor);
  const uint32_t code = b.descriptor.DataFormatCode;
  b.convMode = dataFormatApplies(code) && b.folder.DataFormat <= 2
                   ? static_cast<int>(b.folder.DataFormat)
                   : 2;
  if (b.convMode == 0 && b.tiffPath.empty()) {
    QelwqOptions opts;
    opts.TempDirectory = b.tempDirectory;
    std::string path;
    if (qelwq::makeStoreTempFile(opts, &path) != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, kDddSig, QELWL_LEVEL_FAILURE, "create target file failed");
      return QELDF_RC_NO_FILE_NAME;
    }
    b.temps.push_back(path);
    b.tiffPath = path;
  }
  return QELDF_RC_OK;
}

int qelwqStoreDataBody(QelwqCabinet& cab, QelwqSCBStoreDoc& b, const Flags& flags,
                       const char* data, int len, int* docId) {
  if (len < 0 || (len > 0 && data == nullptr)) return writeFailure(EINVAL);
  const bool newPageFile =
      flags.BlockStart != 0 && b.openFile < 0 && (b.storeMode == 1 || !b.pageFileStarted);
  if (newPageFile) {
    if (int rc = makeTemp(b, &b.pageFile, "create temp file failed", &b.openFile);
        rc != QELDF_RC_OK) {
      return rc;
    }
    b.pageFileStarted = true;
  }
  if (len > 0) {
    if (int rc = writeSegment(b, data, static_cast<size_t>(len)); rc != QELDF_RC_OK) return rc;
  }
  b.byteCount += static_cast<uint32_t>(len);
  // The end of a block's data; the document's end ends its last block too.
  const bool blockDone =
      (flags.BlockEnd != 0 && (b.storeMode == 1 || flags.DocumentEnd != 0)) ||
      flags.DocumentEnd != 0;
  if (blockDone && b.openFile >= 0) {
    const int fd = b.openFile;
    b.openFile = -1;
    if (::close(fd) != 0) return writeFailure(errno);
    if (int rc = convertBlock(b); rc != QELDF_RC_OK) return rc;
  }
  if (flags.DocumentEnd != 0) return finishDocument(cab, b, docId);
  return QELDF_RC_OK;
}

void qelwqStoreAbort(QelwqSCBStoreDoc& b) { b.discard(); }
