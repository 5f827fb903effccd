// qelwjtcab.cpp - a scripted cabinet for the state machine's tests, built several times as a
// plug-in (.so) with:
//   TCAB_NAME       the name its script and calls are kept under (qelwjtctl.h)
//   TCAB_MODULE     what qelDfGetModuleID answers (1 makes it the system cabinet)
//   TCAB_NO_THREAD  no qelDfInitFIOThread and no qelDfTermFIOThread
//   TCAB_ERRMSG     exports qelDfGetErrorMsg with the script's texts
// Its handles are the lowest free numbers from 1; a store completes with DocumentEnd and then
// releases its handle, as every cabinet does (a store into 30002 of module 1 is complete at once).
#include <algorithm>
#include <cstring>
#include <string>

#include "qeldf.h"
#include "qelwjtctl.h"

namespace {

const std::string kName = TCAB_NAME;

// Looks up the script anew for each call, so a test can change an answer while the host is
// running. An entry the script does not mention succeeds with 0.
int result(const char* entry) {
  const qelwjt::Script s = qelwjt::script(kName);
  auto it = s.results.find(entry);
  return it != s.results.end() ? it->second : 0;
}

void call(const std::string& what) { qelwjt::recordCall(kName, what); }

}  // namespace

extern "C" {

QELDF_EXPORT int qelDfInitFIO(void) {
  call("InitFIO");
  return qelwjt::script(kName).initFio;
}
QELDF_EXPORT int qelDfTermFIO(void) {
  call("TermFIO");
  return 0;
}
#ifndef TCAB_NO_THREAD
QELDF_EXPORT int qelDfInitFIOThread(void) {
  call("InitFIOThread");
  return qelwjt::nextInitThread(kName);
}
QELDF_EXPORT int qelDfTermFIOThread(void) {
  call("TermFIOThread");
  return 0;
}
#endif
QELDF_EXPORT int qelDfGetModuleTitle(char* buf, int size) {
  // A null buffer asks for the size needed, counting the terminator: a name of three letters gives
  // 4. With a buffer, a title that is too long is cut and still terminated.
  if (buf == nullptr) return static_cast<int>(kName.size() + 1);
  if (size > 0) {
    const size_t n = std::min(kName.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buf, kName.data(), n);
    buf[n] = '\0';
  }
  return 0;
}
QELDF_EXPORT void qelDfAbout(intptr_t) {}
QELDF_EXPORT int qelDfGetModuleID(void) { return TCAB_MODULE; }
QELDF_EXPORT int qelDfConfigModule(intptr_t) { return 0; }
QELDF_EXPORT int qelDfCreateFolder(const char*, int, const char*, int, int* newFolder, int) {
  call("CreateFolder");
  const int rc = result("CreateFolder");
  // The new folder's number is written only on success; after a failure the caller's variable is
  // unchanged.
  if (rc == 0) *newFolder = qelwjt::script(kName).newFolder;
  return rc;
}
QELDF_EXPORT int qelDfChangeFolderDesc(int, const char*, int, const char*, int) {
  return result("ChangeFolderDesc");
}
QELDF_EXPORT int qelDfDeleteFolder(int) { return result("DeleteFolder"); }
// The handle here is just the index of the next folder and never an open cabinet handle, so there
// is nothing to release. With five folders and a folderPage of 2, the calls give 2, 2 and 1
// entries and leave the handle at 2, 4 and -1.
QELDF_EXPORT int qelDfGetFolderDescription(int* handle, int* count, QelDfFolderDescription* out) {
  const qelwjt::Script s = qelwjt::script(kName);
  const size_t first = *handle > 0 ? static_cast<size_t>(*handle) : 0;
  size_t cap = *count > 0 ? static_cast<size_t>(*count) : 0;
  // The script can make pages smaller than the caller's buffer, and with overrideCount it can
  // report a count that differs from the entries really written.
  if (s.folderPage > 0) cap = std::min(cap, static_cast<size_t>(s.folderPage));
  size_t n = 0;
  while (n < cap && first + n < s.folders.size()) {
    out[n] = s.folders[first + n];
    ++n;
  }
  *count = s.overrideCount ? s.reportedCount : static_cast<int>(n);
  *handle = first + n < s.folders.size() ? static_cast<int>(first + n) : -1;
  return 0;
}
QELDF_EXPORT int qelDfStoreDoc(int folder, int* handle, int* docId, int, const char*, int,
                               const char*, int, const char* comment, int commentLen) {
  // Recorded before the result is looked up, so refused attempts appear in the call list too.
  call("StoreDoc " + std::to_string(folder));
  if (comment != nullptr && commentLen > 0)
    call("Comment " + std::string(comment, static_cast<size_t>(commentLen)));
  const int rc = result("StoreDoc");
  if (rc != 0) return rc;
  *handle = qelwjt::openHandle(kName);
  // As the system cabinet does, a record of 30002 is complete at once: number 77.
  if (TCAB_MODULE == 1 && folder == QELDF_FOLDER_ERROR_MESSAGE) *docId = 77;
  return 0;
}
QELDF_EXPORT int qelDfStoreDDD(int handle, const char*, int, const qelwdDBD*) {
  if (!qelwjt::isOpen(kName, handle)) return 805;
  call("StoreDDD");
  const int rc = result("StoreDDD");
  // A failure here releases the handle at once, so a later abort of it would answer 805. StoreData
  // differs: its failure leaves the handle open for the caller to abort.
  if (rc != 0) qelwjt::releaseHandle(kName, handle);
  return rc;
}
QELDF_EXPORT int qelDfStoreData(int handle, Flags flags, const char*, int len, int* docId) {
  if (!qelwjt::isOpen(kName, handle)) return 805;
  call("StoreData " + std::to_string(len) + (flags.DocumentEnd != 0 ? " end" : ""));
  const int rc = result("StoreData");
  if (rc != 0) return rc;  // kept for the caller's abort, as the system cabinet does
  // The document gets its number only with the last segment. Before that docId is left alone and
  // the handle stays open.
  if (flags.DocumentEnd != 0) {
    qelwjt::releaseHandle(kName, handle);
    *docId = 1;
  }
  return 0;
}
QELDF_EXPORT int qelDfRetrieveDoc(int, int, int, int, int* handle, QELDF_BOOL) {
  call("RetrieveDoc");
  const int rc = result("RetrieveDoc");
  *handle = rc == 0 ? qelwjt::openHandle(kName) : 0;
  return rc;
}
QELDF_EXPORT int qelDfRetrieveNext(int handle, int* type, Flags* flags, char* buf, int* len) {
  // Checked before an item is taken, so a call with a released handle does not use up a step of
  // the script.
  if (!qelwjt::isOpen(kName, handle)) return 805;
  const qelwjt::Item item = qelwjt::nextItem(kName);
  // The length parameter carries the buffer size in and the item's length out, so the size must be
  // saved before it is overwritten.
  const int capacity = *len;
  *type = item.type;
  *flags = item.flags;
  *len = item.length;
  // Only as much as the buffer holds is filled, while the reported length stays the script's. A
  // script can therefore claim more than the buffer's size without anything being written past it.
  if (item.rc == 0 && item.length > 0) std::memset(buf, 0, static_cast<size_t>(std::min(capacity, item.length)));
  // A failure and the document's end release the handle, as every cabinet does.
  if (item.rc != 0 || item.flags.DocumentEnd != 0) qelwjt::releaseHandle(kName, handle);
  return item.rc;
}
QELDF_EXPORT int qelDfDeleteDoc(int folder, int doc) {
  call("DeleteDoc " + std::to_string(folder) + " " + std::to_string(doc));
  return result("DeleteDoc");
}
QELDF_EXPORT int qelDfGetDocDescription(int, int* handle, int* count, QelDfDocDescription* out,
                                        int doc) {
  const qelwjt::Script sc = qelwjt::script(kName);
  // Document -1 with scripted documents is a walk in pages. With five documents and a count of 2,
  // the pages hold 1-2, 3-4 and 5, and the last one sets the handle to -1.
  if (doc == -1 && sc.documents > 0) {
    const int rc = result("GetDocDescription");
    if (rc != 0) return rc;
    int h = *handle;
    int pos = 0;
    if (h == 0) {
      h = qelwjt::openHandle(kName);
    } else if (!qelwjt::isOpen(kName, h)) {
      return 805;
    } else {
      pos = qelwjt::walkPosition(kName, h);
    }
    // A count of zero or less gives an empty page rather than a negative one.
    const int n = std::max(0, std::min(*count, sc.documents - pos));
    for (int i = 0; i < n; ++i) {
      std::memset(&out[i], 0, sizeof out[i]);
      out[i].DocID = pos + i + 1;
    }
    pos += n;
    call("DocPage " + std::to_string(n));
    // The walk ends with the page that reaches the last document, so four documents in pages of 2
    // need no empty third call. The handle is released here and the caller has nothing to abort.
    if (pos >= sc.documents) {
      qelwjt::releaseHandle(kName, h);
      *handle = -1;
    } else {
      qelwjt::setWalkPosition(kName, h, pos);
      *handle = h;
    }
    *count = sc.overrideCount ? sc.reportedCount : n;
    return 0;
  }
  *handle = -1;
  *count = 0;
  // Reached for a single document, and for a walk when the script has no documents, which gives an
  // empty list with handle -1.
  const int rc = result("GetDocDescription");
  if (rc == 0 && doc != -1 && qelwjt::script(kName).hasDocument) {
    std::memset(out, 0, sizeof *out);
    out->DocID = doc;
    static const char kComment[] = "client comment";  // what a device gave its document
    // The terminator is not copied; the cleared structure supplies it, and the length given is 14.
    std::memcpy(out->DocComment, kComment, sizeof kComment - 1);
    out->DocCommentLen = static_cast<int32_t>(sizeof kComment - 1);
    *count = 1;
  }
  return rc;
}
QELDF_EXPORT int qelDfChangeDocDesc(int, int, const char*, int, const char*, int) {
  return result("ChangeDocDesc");
}
QELDF_EXPORT int qelDfAbortHandle(int handle) {
  // Recorded even if the handle is not open, so that tests can count a second abort of the same
  // number.
  call("AbortHandle " + std::to_string(handle));
  return qelwjt::releaseHandle(kName, handle) ? 0 : 805;
}
#ifdef TCAB_ERRMSG
QELDF_EXPORT char* qelDfGetErrorMsg(int rc, char* buf, int size) {
  const qelwjt::Script s = qelwjt::script(kName);
  auto it = s.errorTexts.find(rc);
  // Null tells the caller that the script has no text for this code or that the buffer has no
  // room. Otherwise the text is cut to fit and terminated.
  if (it == s.errorTexts.end() || size < 1) return nullptr;
  const size_t n = std::min(it->second.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buf, it->second.data(), n);
  buf[n] = '\0';
  return buf;
}
#endif

}  // extern "C"
