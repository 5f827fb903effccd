// qelnqx.cpp - the version-8 repository cabinet's exports: the cabinet interface over the
// local-cabinet frame, the code both repository cabinets share and the connector layer.
//
// Every export but the plain stubs writes its "... called" line first (an empty signature
// text); every export catches everything. Entries that need the cabinet opened (stores, walks,
// aborts) answer 101 before qelDfInitFIO and after qelDfTermFIO. qelDfCopyDoc and qelDfMoveDoc
// are not defined, so the library does not export them.
#include <cstdio>
#include <cstring>

#include "qeldf.h"
#include "qelnccab.h"
#include "qelnccfg.h"
#include "qelncone.h"
#include "qelncstr.h"
#include "qelnctxt.h"
#include "qelnqxcon.h"
#include "qelnqxdoc.h"
#include "qelnqxerr.h"
#include "qelnqxlgn.h"
#include "qelnqxfld.h"
#include "qelnqxtxt.h"
#include "qelnqxui.h"
#include "qelwl.h"
#include "qelwqblk.h"
#include "qelwqbox.h"
#include "qelwqexp.h"
#include "qelwqfld.h"

namespace {

constexpr const char* kModule = "qelnqx";
constexpr const char* kSig = "";  // the repository cabinets pass an empty signature text

// The "<name> called" line with the empty signature the repository cabinets pass.
template <class Fn>
int traced(const char* name, Fn&& body, int level = QELWL_LEVEL_CALL) noexcept {
  return qelwq::guard(kModule, __LINE__, kSig, [&]() -> int {
    QELWL_TRACE(kModule, __LINE__, kSig, level, "%s called", name);
    return body();
  });
}

std::vector<QelDfFolderDescription> runningFolderDescriptions() {
  return qelncCabinet().folderDescriptions();
}

const qelwq::FolderWalk kWalk{"qelnqx", QELDF_RC_NO_HANDLE, runningFolderDescriptions};

void storeAbort(QelncSCBStoreDoc& b) { qelnc::storeCleanup(b); }

bool freeBlock(QelwqSCB& b) {
  switch (b.kind) {
    case kQelwqKindStore:
      qelnc::storeCleanup(static_cast<QelncSCBStoreDoc&>(b));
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

int repositoryStage(QelncSCBStoreDoc& b, int* docId) {
  return qelnqx::storeRepositoryDocuments(qelncCabinet(), b, docId);
}

// The operation log's line for a cabinet that does not open in this run.
void tellOperator(int rc) {
  char text[512];
  if (qelnqx::errorMessage(rc, std::string(), text, sizeof text) == nullptr) {
    std::snprintf(text, sizeof text, "%d", rc);
  }
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_OPERATOR, "%s: %s",
              qelnqx::text(QELNQX_IDS_TITLE).c_str(), text);
}

// The logon through the provider on a copy of the settings; on success the copy's server, user
// and password become the cabinet's.
int logon(intptr_t owner) {
  QelncCabinet& cab = qelncCabinet();
  QelncOptions settings = cab.optionsCopy();
  const int rc = qelnqx::runLogon(&settings, owner);
  if (rc != QELDF_RC_OK) return rc;
  qelsys::MutexLock lock(cab.frame.mutex());
  cab.options.LastServer = settings.LastServer;
  cab.options.LastUser = settings.LastUser;
  cab.options.Password = settings.Password;
  return QELDF_RC_OK;
}

// Attach: the settings are read when the library is loaded; detach: the password is wiped.
__attribute__((constructor)) void attach() {
  try {
    QelncOptions loaded;
    qelnqx::loadSettings(&loaded);
    QelncCabinet& cab = qelncCabinet();
    qelsys::MutexLock lock(cab.frame.mutex());
    cab.options = std::move(loaded);
  } catch (...) {
    // Out of memory while loading: the library runs with the defaults.
  }
}

__attribute__((destructor)) void detach() { qelncCabinet().forgetPassword(); }

}  // namespace

extern "C" {

int qelDfInitFIO(void) {
  return traced("qelDfInitFIO", []() -> int {
    // Both repository cabinets keep their folders in one registry tree: with both registered
    // every folder would be reported twice.
    if (qelnc::cabinetRegistered(kQelncVersion7Stem)) {
      tellOperator(kQelncRcOtherCabinet);
      return kQelncRcOtherCabinet;
    }
    QelncCabinet& cab = qelncCabinet();
    if (cab.startFrame() != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "memory allocation error");
      return QELDF_RC_NO_MEMORY;
    }
    const int rc = logon(0);
    if (rc != QELDF_RC_OK) {
      cab.close();
      // The operator learns why the cabinet's folders take no documents in this run.
      tellOperator(rc);
      return rc;
    }
    const int opened = cab.openFolders();
    qelsys::MutexLock lock(cab.frame.mutex());
    if (cab.folders) qelnqx::adoptList(cab.folders.get());
    return opened;
  });
}

int qelDfTermFIO(void) {
  return traced("qelDfTermFIO", []() -> int {
    int32_t code = 0;
    qelnqx::QX_disconnect(&code);
    qelncCabinet().close();
    return QELDF_RC_OK;
  });
}

int qelDfInitFIOThread(void) {
  return traced("qelDfInitFIOThread", [] { return QELDF_RC_OK; });
}

int qelDfTermFIOThread(void) {
  return traced("qelDfTermFIOThread", [] { return QELDF_RC_OK; });
}

int qelDfGetModuleTitle(char* buf, int size) {
  return traced("qelDfGetModuleTitle",
                [&] { return qelwq::moduleTitle(qelnqxStrings(), QELNQX_IDS_TITLE, buf, size); });
}

void qelDfAbout(intptr_t) {}

int qelDfGetModuleID(void) { return QELDF_MODULE_REPOSITORY; }

int qelDfConfigModule(intptr_t owner) {
  return traced("qelDfConfigModule", [owner]() -> int {
    const int rc = logon(owner);
    if (rc != QELDF_RC_OK) return rc;
    QelncCabinet& cab = qelncCabinet();
    QelncOptions settings = cab.optionsCopy();
    QelncFolderList list;
    list.initList(settings.LastServer, settings);
    qelnqx::adoptList(&list);
    if (qelnqx::runFolderListDialog(owner, &settings, &list) != 0) {
      {
        qelsys::MutexLock lock(cab.frame.mutex());
        cab.options.nextFolderId = settings.nextFolderId;
      }
      qelnc::saveOptions(cab.optionsCopy());
    }
    int32_t code = 0;
    qelnqx::QX_disconnect(&code);
    return QELDF_RC_OK;
  });
}

int qelDfSaveConfig(const char* file, int* count) {
  return qelwq::guard(kModule, __LINE__, kSig, [&]() -> int {
    int written = 0;
    if (count != nullptr) *count = 0;
    if (file == nullptr) return QELDF_RC_DISK_FULL;
    const int rc = qelnc::exportFolders(file, qelncCabinet().optionsCopy(), &written);
    if (count != nullptr) *count = written;
    return rc;
  });
}

int qelDfLoadConfig(const char* file, int* count) {
  return qelwq::guard(kModule, __LINE__, kSig, [&]() -> int {
    if (count != nullptr) *count = 0;
    if (file == nullptr) return QELDF_RC_OPEN_FAILED;
    qelnc::ImportResult result;
    const int rc = qelnc::importFolders(
        file, qelncCabinet().optionsCopy(),
        [](const std::string& title, const std::string& text) {
          return qelwq::askQuestion(title, text, 0) == 1;
        },
        &result);
    if (count != nullptr) *count = result.count;
    if (!result.refused.empty()) {
      const std::string text = qelnc::refusalText(result);
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "%s", text.c_str());
      qelwq::showMessageText(qelnc::text(QELNC_IDS_NOT_IMPORTED_TITLE), text, 0);
    }
    return rc;
  });
}

int qelDfDeleteModule(void) {
  return traced("qelDfDeleteModule", [] { return QELDF_RC_OK; });
}

int qelDfCreateFolder(const char*, int, const char*, int, int*, int) {
  return QELDF_RC_CREATE_FOLDER_UNSUPPORTED;
}

int qelDfChangeFolderDesc(int, const char*, int, const char*, int) {
  return traced("qelDfChangeFolderDesc", [] { return QELDF_RC_FOLDER_CHANGE_UNSUPPORTED; });
}

int qelDfDeleteFolder(int) {
  return traced("qelDfDeleteFolder", [] { return QELDF_RC_FOLDER_CHANGE_UNSUPPORTED; });
}

int qelDfGetFolderDescription(int* handle, int* count, QelDfFolderDescription* out) {
  return traced("qelDfGetFolderDescription", [&] {
    return qelwq::getFolderDescription(qelncCabinet().frame, kWalk, kModule, handle, count, out);
  });
}

int qelDfStoreDoc(int folder, int* handle, int*, int mode, const char*, int, const char* owner,
                  int ownerLen, const char* comment, int commentLen) {
  return traced("qelDfStoreDoc", [&] {
    return qelwq::openStore<QelncSCBStoreDoc>(
        qelncCabinet().frame, kModule, kSig, handle,
        [&](QelncSCBStoreDoc& b) {
          return qelnc::storeDocBody(qelncCabinet(), b, folder, mode, owner, ownerLen, comment,
                                     commentLen);
        },
        storeAbort);
  });
}

int qelDfStoreDDD(int handle, const char*, int, const qelwdDBD* dbd) {
  return traced("qelDfStoreDDD", [&] {
    return qelwq::storeStep<QelncSCBStoreDoc>(
        qelncCabinet().frame, kModule, kSig, "StoreDDD", handle, qelwq::OnFailure::Release,
        [&](QelncSCBStoreDoc& b) {
          return dbd != nullptr ? qelnc::storeDDDBody(b, *dbd) : QELDF_RC_NO_HANDLE;
        },
        storeAbort);
  });
}

int qelDfStoreData(int handle, Flags flags, const char* data, int len, int* docId) {
  return traced(
      "qelDfStoreData",
      [&] {
        return qelwq::storeStep<QelncSCBStoreDoc>(
            qelncCabinet().frame, kModule, kSig, "StoreData", handle, qelwq::OnFailure::Release,
            [&](QelncSCBStoreDoc& b) {
              return qelnc::storeDataBody(b, flags, data, len, docId, repositoryStage);
            },
            storeAbort);
      },
      QELWL_LEVEL_DETAIL);
}

int qelDfRetrieveDoc(int, int, int, int, int* handle, QELDF_BOOL) {
  if (handle != nullptr) *handle = 0;
  return QELDF_RC_DOC_UNSUPPORTED;
}

int qelDfRetrieveNext(int, int*, Flags*, char*, int*) { return QELDF_RC_RETRIEVE_UNSUPPORTED; }

int qelDfDeleteDoc(int, int) {
  return traced("qelDfDeleteDoc", [] { return QELDF_RC_DOC_UNSUPPORTED; });
}

int qelDfGetDocDescription(int, int* handle, int* count, QelDfDocDescription*, int) {
  if (count != nullptr) *count = 0;
  if (handle != nullptr) *handle = QELDF_PAGE_LAST;
  return QELDF_RC_OK;
}

int qelDfChangeDocDesc(int, int, const char*, int, const char*, int) {
  return traced("qelDfChangeDocDesc", [] { return QELDF_RC_DOC_UNSUPPORTED; });
}

int qelDfAbortHandle(int handle) {
  return traced("qelDfAbortHandle", [&] {
    return qelwq::abortBlock(qelncCabinet().frame, kModule, kSig, handle, freeBlock);
  });
}

char* qelDfGetErrorMsg(int rc, char* buf, int size) {
  try {
    return qelnqx::errorMessage(rc, qelnqx::QX_getLastErrorText(), buf, size);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
