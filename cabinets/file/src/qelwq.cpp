// qelwq.cpp - the file cabinet's exports: the cabinet interface over the frame.
//
// Every export but the plain stubs writes its "... called" line first; every export catches
// everything (qelwq::guard). Entries that need the cabinet started (stores, walks, aborts)
// answer 101 before qelDfInitFIO and after qelDfTermFIO. qelDfCopyDoc, qelDfMoveDoc and
// qelDfGetErrorMsg are not defined here, so the library does not export them.
#include <cstring>
#include <memory>
#include <new>

#include "qeldf.h"
#include "qelwl.h"
#include "qelwqbox.h"
#include "qelwqcab.h"
#include "qelwqcfg.h"
#include "qelwqdlg.h"
#include "qelwqexp.h"
#include "qelwqfld.h"
#include "qelwqopt.h"
#include "qelwqtxt.h"
#include "qelwqblk.h"
#include "qelwqstr.h"
#include "qelwqtmp.h"

namespace {

constexpr const char* kModule = "qelwq";

// The running folder list's descriptions, taken under the cabinet's mutex.
std::vector<QelDfFolderDescription> runningFolderDescriptions() {
  return qelwqCabinet().folderDescriptions();
}

const qelwq::FolderWalk kWalk{"qelwqfld", QELDF_RC_NO_HANDLE, runningFolderDescriptions};

// What qelDfAbortHandle frees of each kind of block; false for a block of another kind.
bool freeBlock(QelwqSCB& b) {
  switch (b.kind) {
    case kQelwqKindStore:
      qelwqStoreAbort(static_cast<QelwqSCBStoreDoc&>(b));
      return true;
    case kQelwqKindListFolder: {
      auto& walk = static_cast<QelwqSCBListFolder&>(b);
      walk.snapshot.clear();
      walk.snapshot.shrink_to_fit();
      return true;
    }
    default:
      return false;
  }
}

// Attach: the settings are read when the library is loaded. A key that can be neither opened
// nor created leaves the record empty; the store then uses the system's temporary directory.
__attribute__((constructor)) void attach() {
  try {
    QelwqOptions loaded;
    loaded.TempDirectory = qelwq::systemTempDirectory();
    qelwq::loadOptions(&loaded);
    QelwqCabinet& cab = qelwqCabinet();
    qelsys::MutexLock lock(cab.frame.mutex());
    cab.options = std::move(loaded);
  } catch (...) {
    // Out of memory while loading: the library runs with an empty record.
  }
}

}  // namespace

extern "C" {

int qelDfInitFIO(void) {
  return qelwq::exported(kModule, __LINE__, "qelDfInitFIO()", []() -> int {
    const int rc = qelwqCabinet().start();
    if (rc != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, "qelDfInitFIO()", QELWL_LEVEL_FAILURE,
                  "memory allocation error");
    }
    return rc;
  });
}

int qelDfTermFIO(void) {
  return qelwq::exported(kModule, __LINE__, "qelDfTermFIO()", []() -> int {
    qelwqCabinet().stop();
    return QELDF_RC_OK;
  });
}

int qelDfInitFIOThread(void) {
  return qelwq::answer(kModule, __LINE__, "qelDfInitFIOThread()", QELDF_RC_OK);
}

int qelDfTermFIOThread(void) {
  return qelwq::answer(kModule, __LINE__, "qelDfTermFIOThread()", QELDF_RC_OK);
}

int qelDfGetModuleTitle(char* buf, int size) {
  return qelwq::exported(kModule, __LINE__, "qelDfGetModuleTitle(char*,int)", [&] {
    return qelwq::moduleTitle(qelwqStrings(), QELWQ_IDS_TITLE, buf, size);
  });
}

void qelDfAbout(intptr_t) {}

int qelDfGetModuleID(void) { return QELDF_MODULE_FILE; }

int qelDfConfigModule(intptr_t owner) {
  return qelwq::exported(kModule, __LINE__, "qelDfConfigModule(int)", [owner] {
    qelwq::runConfigDialogs(owner);
    qelwq::saveOptions(qelwqCabinet().optionsCopy());
    return QELDF_RC_OK;
  });
}

// Writes the folders of a freshly loaded list; 904 when the file cannot be written (the
// document manager then reports a full disk).
int qelDfSaveConfig(const char* file, int* count) {
  return qelwq::exported(kModule, __LINE__, "qelDfSaveConfig(char*,int*)", [&]() -> int {
    int written = 0;
    if (count != nullptr) *count = 0;
    if (file == nullptr) return QELDF_RC_DISK_FULL;
    QelwqFolderList list;
    list.initList();
    const int rc = qelwq::exportFolders(file, list, &written);
    if (count != nullptr) *count = written;
    return rc;
  });
}

// Reads the file's folders into a freshly loaded list; the folders that were not imported are
// named in one box of the cabinet. 0 with the count of folders added or overwritten, or 102
// when the file cannot be read.
int qelDfLoadConfig(const char* file, int* count) {
  return qelwq::exported(kModule, __LINE__, "qelDfLoadConfig(char*,int*)", [&]() -> int {
    if (count != nullptr) *count = 0;
    if (file == nullptr) return QELDF_RC_OPEN_FAILED;
    QelwqFolderList list;
    list.initList();
    qelwq::ImportResult result;
    const int rc = qelwq::importFolders(file, list, &result);
    if (count != nullptr) *count = result.count;
    if (!result.refused.empty()) {
      qelwq::showMessageText(qelwq::text(QELWQ_IDS_NOT_IMPORTED_TITLE),
                             qelwq::refusalText(result), 0);
    }
    return rc;
  });
}

// The cabinet's settings key and its folder keys stay in the registry.
int qelDfDeleteModule(void) {
  return qelwq::answer(kModule, __LINE__, "qelDfDeleteModule()", QELDF_RC_OK);
}

int qelDfCreateFolder(const char*, int, const char*, int, int*, int) {
  return QELDF_RC_CREATE_FOLDER_UNSUPPORTED;
}

int qelDfChangeFolderDesc(int, const char*, int, const char*, int) {
  return qelwq::answer(kModule, __LINE__, "qelDfChangeFolderDesc(int,char*,int,char*,int)",
                       QELDF_RC_FOLDER_CHANGE_UNSUPPORTED);
}

int qelDfDeleteFolder(int) {
  return qelwq::answer(kModule, __LINE__, "qelDfDeleteFolder(int)",
                       QELDF_RC_FOLDER_CHANGE_UNSUPPORTED);
}

int qelDfGetFolderDescription(int* handle, int* count, QelDfFolderDescription* out) {
  static const char* sig = "qelDfGetFolderDescription(int*,int*,QelDfFolderDescription*)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::getFolderDescription(qelwqCabinet().frame, kWalk, kModule, handle, count, out);
  });
}

int qelDfStoreDoc(int folder, int* handle, int*, int mode, const char*, int, const char* owner,
                  int ownerLen, const char* comment, int commentLen) {
  static const char* sig = "qelDfStoreDoc(int,int*,int*,int,char*,int,char*,int,char*,int)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::openStore<QelwqSCBStoreDoc>(
        qelwqCabinet().frame, kModule, sig, handle,
        [&](QelwqSCBStoreDoc& b) {
          return qelwqStoreDocBody(qelwqCabinet(), b, folder, mode, owner, ownerLen, comment,
                                   commentLen);
        },
        qelwqStoreAbort);
  });
}

int qelDfStoreDDD(int handle, const char*, int, const qelwdDBD* dbd) {
  static const char* sig = "qelDfStoreDDD(int,char*,int,qelwdDBD*)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::storeStep<QelwqSCBStoreDoc>(
        qelwqCabinet().frame, kModule, sig, "StoreDDD", handle, qelwq::OnFailure::Release,
        [&](QelwqSCBStoreDoc& b) {
          return dbd != nullptr ? qelwqStoreDDDBody(b, *dbd) : QELDF_RC_NO_HANDLE;
        },
        qelwqStoreAbort);
  });
}

int qelDfStoreData(int handle, Flags flags, const char* data, int len, int* docId) {
  static const char* sig = "qelDfStoreData(int,Flags,char*,int,int*)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::storeStep<QelwqSCBStoreDoc>(
        qelwqCabinet().frame, kModule, sig, "StoreData", handle, qelwq::OnFailure::Release,
        [&](QelwqSCBStoreDoc& b) {
          return qelwqStoreDataBody(qelwqCabinet(), b, flags, data, len, docId);
        },
        qelwqStoreAbort);
  });
}

int qelDfRetrieveDoc(int, int, int, int, int* handle, QELDF_BOOL) {
  if (handle != nullptr) *handle = 0;
  return QELDF_RC_DOC_UNSUPPORTED;
}

int qelDfRetrieveNext(int, int*, Flags*, char*, int*) { return QELDF_RC_RETRIEVE_UNSUPPORTED; }

int qelDfDeleteDoc(int, int) {
  return qelwq::answer(kModule, __LINE__, "qelDfDeleteDoc(int,int)", QELDF_RC_DOC_UNSUPPORTED);
}

int qelDfGetDocDescription(int, int* handle, int* count, QelDfDocDescription*, int) {
  if (count != nullptr) *count = 0;
  if (handle != nullptr) *handle = QELDF_PAGE_LAST;
  return QELDF_RC_OK;
}

int qelDfChangeDocDesc(int, int, const char*, int, const char*, int) {
  return qelwq::answer(kModule, __LINE__, "qelDfChangeDocDesc(int,int,char*,int,char*,int)",
                       QELDF_RC_DOC_UNSUPPORTED);
}

int qelDfAbortHandle(int handle) {
  static const char* sig = "qelDfAbortHandle(INT)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::abortBlock(qelwqCabinet().frame, kModule, sig, handle, freeBlock);
  });
}

}  // extern "C"
