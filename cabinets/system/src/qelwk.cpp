// qelwk.cpp - the system cabinet's exports: the cabinet interface over the frame and the
// registry index.
//
// Every export but qelDfAbout, qelDfGetModuleID and qelDfCopyDoc writes its "... called" line
// first, and every export catches everything (qelwq::exported: std::bad_alloc becomes 105).
// Entries that need the cabinet started answer 101 before qelDfInitFIO and after
// qelDfTermFIO. qelDfSaveConfig, qelDfLoadConfig and qelDfGetErrorMsg are not defined here,
// so the library does not export them.
#include <cstring>
#include <memory>
#include <new>

#include "qeldf.h"
#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwkcab.h"
#include "qelwkdoc.h"
#include "qelwkopt.h"
#include "qelwkrec.h"
#include "qelwktxt.h"
#include "qelwl.h"
#include "qelwqexp.h"
#include "qelwqblk.h"

namespace {

constexpr const char* kModule = "qelwk";

QelwkCabinet& cab() { return qelwkCabinet(); }

bool started(int line, const char* sig) {
  if (cab().frame.started()) return true;
  QELWL_TRACE(kModule, line, sig, QELWL_LEVEL_FAILURE, "cabinet not initialised");
  return false;
}

// What qelDfAbortHandle frees of each kind of block; false for a block of another kind, which
// is left alone.
bool freeBlock(QelwqSCB& b) {
  switch (b.kind) {
    case QELDF_BLOCK_STORE:
      qelwk::abortStore(cab().index, &static_cast<QelwkStoreBlock&>(b).store);
      return true;
    case QELDF_BLOCK_RETRIEVE:
      qelwk::closeRetrieve(&static_cast<QelwkRetrieveBlock&>(b).retrieve);
      return true;
    case QELDF_BLOCK_DOC_LIST:
      qelwk::releaseList(&static_cast<QelwkListBlock&>(b).list);
      return true;
    default:
      return false;
  }
}

void abortStoreBlock(QelwkStoreBlock& b) { qelwk::abortStore(cab().index, &b.store); }
void closeRetrieveBlock(QelwkRetrieveBlock& b) { qelwk::closeRetrieve(&b.retrieve); }

// What a list page's result makes of the walk: 0 more follow (*handle its handle), 4 the
// last page (released, *handle -1, 0), any other code (released, *handle 0).
int finishPage(QelwkListBlock& b, int rc, int* handle) {
  if (rc == QELDF_RC_OK) {
    *handle = static_cast<int>(b.handle);
    return QELDF_RC_OK;
  }
  qelwk::releaseList(&b.list);
  cab().frame.release(b);
  if (rc == QELDF_RC_FINISHED) {
    *handle = QELDF_PAGE_LAST;
    return QELDF_RC_OK;
  }
  *handle = QELDF_PAGE_FAILED;
  return rc;
}

}  // namespace

QelwkCabinet::QelwkCabinet() : index(qelreg::Registry::machine()) {}

QelwkCabinet& qelwkCabinet() {
  static QelwkCabinet cabinet;  // destroyed when the library is unloaded
  return cabinet;
}

extern "C" {

int qelDfInitFIO(void) {
  static const char* sig = "qelDfInitFIO()";
  return qelwq::exported(kModule, __LINE__, sig, []() -> int {
    // A second start while started would run the recovery over stores that sessions have
    // open (it removes incomplete entries): it changes nothing.
    if (cab().frame.started()) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_DETAIL, "already initialised");
      return QELDF_RC_OK;
    }
    // Without its settings the cabinet cannot place a data file: it is not started.
    int rc = cab().index.load();  // also sets the three next-number hints to 1
    if (rc != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "loadOptions failed rc = %d", rc);
      return rc;
    }
    // The recovery runs before the handle table opens, so no store can begin while it removes
    // the entries an earlier run left incomplete. A failure leaves the cabinet not usable for
    // this run, and no qelDfTermFIO follows.
    rc = qelwk::moveLeftDoc(cab().index);
    if (rc == QELDF_RC_OK && cab().frame.start() != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "memory allocation error");
      rc = QELDF_RC_NO_MEMORY;
    } else if (rc != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "MoveLeftDoc failed rc = %d", rc);
    }
    if (rc != QELDF_RC_OK) cab().index.unload();
    return rc;
  });
}

int qelDfTermFIO(void) {
  static const char* sig = "qelDfTermFIO()";
  return qelwq::exported(kModule, __LINE__, sig, []() -> int {
    cab().frame.stop();
    cab().index.unload();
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
  static const char* sig = "qelDfGetModuleTitle(char*,int)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    return qelwq::moduleTitle(qelwk::strings(), qelwk::kStrModuleTitle, buf, size);
  });
}

void qelDfAbout(intptr_t) {}

int qelDfGetModuleID(void) { return QELDF_MODULE_SYSTEM; }

int qelDfConfigModule(intptr_t owner) {
  static const char* sig = "qelDfConfigModule(int)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    // A record of its own: the running settings change at the next qelDfInitFIO. A record
    // that could not be loaded is never saved over the registry (saveOptions refuses it).
    qelwk::QelwkOptions own;
    qelwk::loadOptions(cab().index.registry(), &own);
    if (qelwkRunConfigDialog(owner, &own)) {
      const int rc = qelwk::saveOptions(cab().index.registry(), own);
      if (rc != QELDF_RC_OK)
        QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "saveOptions failed rc = %d",
                    rc);
    }
    return QELDF_RC_OK;
  });
}

int qelDfDeleteModule(void) {
  static const char* sig = "qelDfDeleteModule()";
  return qelwq::exported(kModule, __LINE__, sig, []() -> int {
    const int rc = qelwk::deleteAll(cab().index);
    if (rc != QELDF_RC_OK)
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "delete all failed rc = %d", rc);
    qelwk::deleteFolderKeys(cab().index.registry());
    return QELDF_RC_OK;
  });
}

int qelDfCreateFolder(const char*, int, const char*, int, int*, int) {
  // Folder creation is not supported; the answer is the cabinet's own.
  return qelwq::answer(kModule, __LINE__, "qelDfCreateFolder(char*,int,char*,int,int*,int)",
                       QELDF_RC_DISK_FULL);
}

int qelDfChangeFolderDesc(int folder, const char* owner, int ownerLen, const char* comment,
                          int commentLen) {
  static const char* sig = "qelDfChangeFolderDesc(int,char*,int,char*,int)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    if (!started(__LINE__, sig)) return QELDF_RC_NO_HANDLE;
    const int idx = qelwk::folderIndex(folder);
    if (idx < 0) return QELDF_RC_NO_FOLDER;
    qelwk::Index& index = cab().index;
    return index.withOptions([&](qelwk::QelwkOptions& running) -> int {
      qelwk::QelwkOptions copy = running;
      if (owner != nullptr) qeldf::setOwner(copy.folder[idx], owner, ownerLen);
      if (comment != nullptr) qeldf::setComment(copy.folder[idx], comment, commentLen);
      const int rc = qelwk::saveOptions(index.registry(), copy);
      if (rc == QELDF_RC_OK) running = copy;
      return rc;
    });
  });
}

int qelDfDeleteFolder(int) {
  return qelwq::answer(kModule, __LINE__, "qelDfDeleteFolder(int)", QELDF_RC_FOLDER_CHANGE_UNSUPPORTED);
}

// The handle is a position: 0 the first folder, then 30001 and 30002; -1 after the last, and
// for any other value (30000 among them). One description per call whatever the capacity;
// a capacity of 0 or less takes none and ends the walk (count 0, handle -1), so a caller that
// loops while the handle is positive never spins.
int qelDfGetFolderDescription(int* handle, int* count, QelDfFolderDescription* out) {
  static const char* sig = "qelDfGetFolderDescription(int*,int*,QelDfFolderDescription*)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    if (handle == nullptr || count == nullptr) return QELDF_RC_NO_HANDLE;
    if (!started(__LINE__, sig)) return QELDF_RC_NO_HANDLE;
    const int pos = *handle;
    const int idx = pos == 0 ? 0
                    : pos == QELDF_FOLDER_ERROR_DOCUMENT || pos == QELDF_FOLDER_ERROR_MESSAGE
                        ? qelwk::folderIndex(pos)
                        : -1;
    if (idx < 0 || *count <= 0) {
      *count = 0;
      *handle = QELDF_PAGE_LAST;
      return QELDF_RC_OK;
    }
    if (out == nullptr) return QELDF_RC_NO_HANDLE;
    const int folder = qelwk::kFolders[idx].number;
    int num = 0;
    if (cab().index.getDocNum(&num, folder) != QELDF_RC_OK) num = 0;
    *out = cab().index.withOptions([&](qelwk::QelwkOptions& o) {
      o.folder[idx].FolderDocNum = num;
      return o.folder[idx];
    });
    *count = 1;
    *handle = idx + 1 < qelwk::kFolderCount ? qelwk::kFolders[idx + 1].number : QELDF_PAGE_LAST;
    return QELDF_RC_OK;
  });
}

int qelDfStoreDoc(int folder, int* handle, int* docId, int mode, const char*, int,
                  const char* owner, int ownerLen, const char* comment, int commentLen) {
  static const char* sig = "qelDfStoreDoc(int,int*,int*,int,char*,int,char*,int,char*,int)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    return qelwq::openStore<QelwkStoreBlock>(
        cab().frame, kModule, sig, handle,
        [&](QelwkStoreBlock& b) {
          b.store.handle = b.handle;
          return qelwk::storeDoc(cab().index, &b.store, folder, mode, owner, ownerLen, comment,
                                 commentLen, docId);
        },
        abortStoreBlock);
  });
}

int qelDfStoreDDD(int handle, const char*, int, const qelwdDBD* dbd) {
  static const char* sig = "qelDfStoreDDD(int,char*,int,qelwdDBD*)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    return qelwq::storeStep<QelwkStoreBlock>(
        cab().frame, kModule, sig, "StoreDDD", handle, qelwq::OnFailure::Release,
        [&](QelwkStoreBlock& b) { return qelwk::storeDDD(cab().index, &b.store, dbd); },
        abortStoreBlock);
  });
}

// A failed piece keeps the handle: the caller's qelDfAbortHandle removes the partial document.
int qelDfStoreData(int handle, Flags flags, const char* data, int len, int* docId) {
  static const char* sig = "qelDfStoreData(int,Flags,char*,int,int*)";
  return qelwq::exportedPerPiece(kModule, __LINE__, sig, [&]() -> int {
    return qelwq::storeStep<QelwkStoreBlock>(
        cab().frame, kModule, sig, "StoreData", handle, qelwq::OnFailure::Keep,
        [&](QelwkStoreBlock& b) {
          return qelwk::storeData(cab().index, &b.store, flags, data, len, docId);
        },
        abortStoreBlock);
  });
}

int qelDfRetrieveDoc(int folder, int doc, int startBlock, int endBlock, int* handle,
                     QELDF_BOOL keep) {
  static const char* sig = "qelDfRetrieveDoc(int,int,int,int,int*,BOOL)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    return qelwq::openStep<QelwkRetrieveBlock>(
        cab().frame, kModule, sig, "RetrieveDoc", handle,
        [&](QelwkRetrieveBlock& b) {
          b.retrieve.handle = b.handle;
          return qelwk::retrieveDoc(cab().index, &b.retrieve, folder, doc, startBlock, endBlock,
                                    keep);
        },
        closeRetrieveBlock);
  });
}

int qelDfRetrieveNext(int handle, int* type, Flags* flags, char* buf, int* len) {
  static const char* sig = "qelDfRetrieveNext(int,int*,Flags*,char*,int*)";
  return qelwq::exportedPerPiece(kModule, __LINE__, sig, [&]() -> int {
    return qelwq::storeStep<QelwkRetrieveBlock>(
        cab().frame, kModule, sig, "RetrieveNext", handle, qelwq::OnFailure::Release,
        [&](QelwkRetrieveBlock& b) {
          if (type == nullptr || flags == nullptr || buf == nullptr || len == nullptr)
            return static_cast<int>(QELDF_RC_NO_HANDLE);
          return qelwk::retrieveNext(cab().index, &b.retrieve, type, flags, buf, len);
        },
        closeRetrieveBlock);
  });
}

int qelDfDeleteDoc(int folder, int doc) {
  static const char* sig = "qelDfDeleteDoc(int,int)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    if (!started(__LINE__, sig)) return QELDF_RC_NO_HANDLE;
    return qelwk::deleteDoc(cab().index, folder, doc);
  });
}

int qelDfCopyDoc(int, int, int, QELDF_BOOL, int*) { return QELDF_RC_NO_DOCUMENT; }

int qelDfMoveDoc(int srcFolder, int doc, int dstFolder, QELDF_BOOL, int* newDoc) {
  static const char* sig = "qelDfMoveDoc(int,int,int,BOOL,int*)";
  return qelwq::guard(kModule, __LINE__, sig, [&]() -> int {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_CALL, "qelDfMoveDoc called src[%d] dst[%d]",
                srcFolder, dstFolder);
    if (!started(__LINE__, sig)) return QELDF_RC_NO_HANDLE;
    return qelwk::moveDoc(cab().index, srcFolder, doc, dstFolder, newDoc);
  });
}

int qelDfGetDocDescription(int folder, int* handle, int* count, QelDfDocDescription* out,
                           int docId) {
  static const char* sig = "qelDfGetDocDescription(int,int*,int*,QelDfDocDescription*,int)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    if (handle == nullptr || count == nullptr) return QELDF_RC_NO_HANDLE;
    QelwqFrame& frame = cab().frame;
    if (*handle == 0 && docId != -1) {
      if (!started(__LINE__, sig)) return QELDF_RC_NO_HANDLE;
      if (out == nullptr) return QELDF_RC_NO_HANDLE;
      const int rc = cab().index.getDocDesc(docId, out, folder);
      if (rc != QELDF_RC_OK) {
        QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                    "get document description failed, rc = %d", rc);
        return rc;
      }
      *count = 1;
      *handle = QELDF_PAGE_LAST;
      return QELDF_RC_OK;
    }
    if (*handle == 0) {
      return qelwq::openBlock<QelwkListBlock>(frame, kModule, sig, [&](QelwkListBlock& b) {
        b.list.handle = b.handle;
        return finishPage(b, qelwk::listStep(cab().index, &b.list, true, folder, count, out),
                          handle);
      });
    }
    return qelwq::onBlock<QelwkListBlock>(frame, kModule, sig, *handle, [&](QelwkListBlock& b) {
      return finishPage(b, qelwk::listStep(cab().index, &b.list, false, folder, count, out),
                        handle);
    });
  });
}

int qelDfChangeDocDesc(int folder, int doc, const char* owner, int ownerLen, const char* comment,
                       int commentLen) {
  static const char* sig = "qelDfChangeDocDesc(int,int,char*,int,char*,int)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    if (!started(__LINE__, sig)) return QELDF_RC_NO_HANDLE;
    return qelwk::changeDocDesc(cab().index, folder, doc, owner, ownerLen, comment, commentLen);
  });
}

int qelDfAbortHandle(int handle) {
  static const char* sig = "qelDfAbortHandle(INT)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    return qelwq::abortBlock(cab().frame, kModule, sig, handle, freeBlock);
  });
}

}  // extern "C"
