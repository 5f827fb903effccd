// qelwftcab.cpp - a small cabinet for the cabinet-list tests. Built several times with
// definitions that leave chosen exports out:
//   TCAB_MODULE_ID   what qelDfGetModuleID answers (1 makes it a system cabinet)
//   TCAB_NO_COPY     no qelDfCopyDoc and no qelDfMoveDoc (optional exports)
//   TCAB_NO_ERRMSG   no qelDfGetErrorMsg (optional; a dependency may define the name)
//   TCAB_NO_STORE    no qelDfStoreDoc (mandatory: the library is not a complete cabinet)
//   TCAB_FOLDER      lists this one folder (named TCAB_FOLDER_NAME) and accepts documents into
//                    it: each goes to the directory named by QELWF_TCAB_DIR as doc<n>.dat (its
//                    data, in order) and, once complete, doc<n>.desc (owner, comment, the
//                    blocks' descriptors in hex, the byte count). An abort removes doc<n>.dat.
//   TCAB_FAIL_LAST   with TCAB_FOLDER: the store of the document's last data fails with this
//                    code (the handle stays open for the caller's abort), and qelDfGetErrorMsg
//                    has a text for it
//   TCAB_THREAD_FAILS qelDfInitFIOThread answers 1: the cabinet is never usable on a thread
//   TCAB_FLAKY       with TCAB_FOLDER and TCAB_FAIL_LAST: only the documents that
//                    qelwftest::flakyRefuses picks for the seed in QELWF_TCAB_SEED and their
//                    comment fail; the others are stored
#include <cstring>

#include "qeldf.h"

#ifdef TCAB_FOLDER
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qelsysfile.h"
#include "qelsysthread.h"
#ifdef TCAB_FLAKY
#include "qelwftflaky.h"
#endif

namespace {

struct Store {
  int fd = -1;
  int number = 0;
  std::string path;
  std::string owner;
  std::string comment;
  std::vector<std::string> descriptors;
  long bytes = 0;
};

qelsys::Mutex gMu;
std::map<int, Store> gStores QEL_GUARDED_BY(gMu);

std::string directory() {
  const char* d = std::getenv("QELWF_TCAB_DIR");
  std::string out;
  if (d == nullptr || !qelsys::absoluteDirectory(d, &out)) return std::string();
  return out;
}

bool writeAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// The description file of a complete document, created exclusively.
bool writeDescription(const Store& s) {
  std::string text = "owner=" + s.owner + "\ncomment=" + s.comment + "\n";
  for (const std::string& d : s.descriptors) text += "dbd=" + d + "\n";
  text += "bytes=" + std::to_string(s.bytes) + "\n";
  const std::string path = s.path.substr(0, s.path.size() - 3) + "desc";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

#ifdef TCAB_FLAKY
bool refused(const std::string& comment) {
  const char* seed = std::getenv("QELWF_TCAB_SEED");
  return qelwftest::flakyRefuses(
      static_cast<uint32_t>(std::strtoul(seed != nullptr ? seed : "0", nullptr, 10)), comment);
}
#endif

void drop(Store& s) {
  if (s.fd >= 0) ::close(s.fd);
  ::unlink(s.path.c_str());
}

}  // namespace
#endif

#ifndef TCAB_MODULE_ID
#define TCAB_MODULE_ID 2
#endif

extern "C" {

QELDF_EXPORT int qelDfInitFIO(void) { return 0; }
QELDF_EXPORT int qelDfTermFIO(void) { return 0; }
#ifdef TCAB_THREAD_FAILS
QELDF_EXPORT int qelDfInitFIOThread(void) { return 1; }
#else
QELDF_EXPORT int qelDfInitFIOThread(void) { return 0; }
#endif
QELDF_EXPORT int qelDfTermFIOThread(void) { return 0; }
QELDF_EXPORT int qelDfGetModuleTitle(char* buf, int size) {
  static const char title[] = "Test Cabinet";
  if (buf == nullptr) return static_cast<int>(sizeof title);
  if (size > 0) {
    std::strncpy(buf, title, static_cast<size_t>(size) - 1);
    buf[size - 1] = '\0';
  }
  return 0;
}
QELDF_EXPORT void qelDfAbout(intptr_t) {}
QELDF_EXPORT int qelDfGetModuleID(void) { return TCAB_MODULE_ID; }
QELDF_EXPORT int qelDfConfigModule(intptr_t) { return 0; }
QELDF_EXPORT int qelDfSaveConfig(const char*, int* count) { *count = 0; return 0; }
QELDF_EXPORT int qelDfLoadConfig(const char*, int* count) { *count = 0; return 0; }
QELDF_EXPORT int qelDfDeleteModule(void) { return 0; }
QELDF_EXPORT int qelDfCreateFolder(const char*, int, const char*, int, int*, int) { return 6; }
QELDF_EXPORT int qelDfChangeFolderDesc(int, const char*, int, const char*, int) { return 903; }
QELDF_EXPORT int qelDfDeleteFolder(int) { return 903; }
#ifdef TCAB_FOLDER
QELDF_EXPORT int qelDfGetFolderDescription(int* handle, int* count, QelDfFolderDescription* out) {
  if (*count < 1) {
    *count = 0;
    return 0;
  }
  std::memset(out, 0, sizeof *out);
  out->FolderID = TCAB_FOLDER;
  static const char name[] = TCAB_FOLDER_NAME;
  std::memcpy(out->FolderComment, name, sizeof name - 1);
  out->FolderCommentLen = static_cast<int32_t>(sizeof name - 1);
  *count = 1;
  *handle = -1;
  return 0;
}
QELDF_EXPORT int qelDfStoreDoc(int folder, int* handle, int*, int, const char*, int,
                               const char* owner, int ownerLen, const char* comment,
                               int commentLen) {
  if (folder != TCAB_FOLDER) return 902;
  const std::string dir = directory();
  if (dir.empty()) return 502;
  Store s;
  const qelsys::NumberedName name{"doc", 0, "dat", 1, 99999};
  if (qelsys::createNumberedFile(dir, name, &s.fd, &s.path, &s.number) !=
      qelsys::CreateResult::Created)
    return 501;
  s.owner.assign(owner != nullptr ? owner : "", ownerLen > 0 ? static_cast<size_t>(ownerLen) : 0);
  s.comment.assign(comment != nullptr ? comment : "",
                   commentLen > 0 ? static_cast<size_t>(commentLen) : 0);
  qelsys::MutexLock lock(gMu);
  int h = 1;
  while (gStores.count(h) != 0) ++h;
  gStores[h] = std::move(s);
  *handle = h;
  return 0;
}
QELDF_EXPORT int qelDfStoreDDD(int handle, const char*, int, const qelwdDBD* dbd) {
  qelsys::MutexLock lock(gMu);
  auto it = gStores.find(handle);
  if (it == gStores.end()) return 805;
  std::string hex;
  char two[3];
  for (size_t i = 0; i < sizeof *dbd; ++i) {
    std::snprintf(two, sizeof two, "%02x", reinterpret_cast<const unsigned char*>(dbd)[i]);
    hex += two;
  }
  it->second.descriptors.push_back(hex);
  return 0;
}
QELDF_EXPORT int qelDfStoreData(int handle, Flags flags, const char* data, int len, int* docId) {
  qelsys::MutexLock lock(gMu);
  auto it = gStores.find(handle);
  if (it == gStores.end()) return 805;
  Store& s = it->second;
#if defined(TCAB_FLAKY)
  if (flags.DocumentEnd != 0 && refused(s.comment)) return TCAB_FAIL_LAST;
#elif defined(TCAB_FAIL_LAST)
  if (flags.DocumentEnd != 0) return TCAB_FAIL_LAST;
#endif
  if (len < 0 || !writeAll(s.fd, data, static_cast<size_t>(len))) {
    drop(s);
    gStores.erase(it);
    return 110;
  }
  s.bytes += len;
  if (flags.DocumentEnd == 0) return 0;
  const bool ok = ::fsync(s.fd) == 0 && writeDescription(s);
  ::close(s.fd);
  s.fd = -1;
  const int number = s.number;
  if (!ok) drop(s);
  gStores.erase(it);
  if (!ok) return 110;
  *docId = number;
  return 0;
}
#else
QELDF_EXPORT int qelDfGetFolderDescription(int* handle, int* count, QelDfFolderDescription*) {
  *handle = -1;
  *count = 0;
  return 0;
}
#ifndef TCAB_NO_STORE
QELDF_EXPORT int qelDfStoreDoc(int, int*, int*, int, const char*, int, const char*, int,
                               const char*, int) {
  return 902;
}
#endif
QELDF_EXPORT int qelDfStoreDDD(int, const char*, int, const qelwdDBD*) { return 805; }
QELDF_EXPORT int qelDfStoreData(int, Flags, const char*, int, int*) { return 805; }
#endif
QELDF_EXPORT int qelDfRetrieveDoc(int, int, int, int, int* handle, QELDF_BOOL) {
  *handle = 0;
  return 905;
}
QELDF_EXPORT int qelDfRetrieveNext(int, int*, Flags*, char*, int*) { return 7; }
QELDF_EXPORT int qelDfDeleteDoc(int, int) { return 905; }
#ifndef TCAB_NO_COPY
QELDF_EXPORT int qelDfCopyDoc(int, int, int, QELDF_BOOL, int*) { return 901; }
QELDF_EXPORT int qelDfMoveDoc(int, int, int, QELDF_BOOL, int*) { return 901; }
#endif
QELDF_EXPORT int qelDfGetDocDescription(int, int* handle, int* count, QelDfDocDescription*,
                                        int) {
  *handle = -1;
  *count = 0;
  return 0;
}
QELDF_EXPORT int qelDfChangeDocDesc(int, int, const char*, int, const char*, int) { return 905; }
#ifdef TCAB_FOLDER
QELDF_EXPORT int qelDfAbortHandle(int handle) {
  qelsys::MutexLock lock(gMu);
  auto it = gStores.find(handle);
  if (it == gStores.end()) return 805;
  drop(it->second);
  gStores.erase(it);
  return 0;
}
#else
QELDF_EXPORT int qelDfAbortHandle(int) { return 805; }
#endif
#if defined(TCAB_FAIL_LAST)
QELDF_EXPORT char* qelDfGetErrorMsg(int rc, char* buf, int size) {
  static const char text[] = "The last page could not be stored.";
  if (rc != TCAB_FAIL_LAST || size < static_cast<int>(sizeof text)) return nullptr;
  std::memcpy(buf, text, sizeof text);
  return buf;
}
#elif !defined(TCAB_NO_ERRMSG)
QELDF_EXPORT char* qelDfGetErrorMsg(int, char*, int) { return nullptr; }
#endif

}  // extern "C"
