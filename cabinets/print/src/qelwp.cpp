// qelwp.cpp - the print cabinet's exports: the cabinet interface over the frame.
//
// Every export but qelDfAbout and qelDfGetModuleID writes its "... called" line first and
// catches everything. Entries that need the cabinet started (stores, walks, aborts, folder
// changes) answer 101 before qelDfInitFIO and after qelDfTermFIO. qelDfCopyDoc, qelDfMoveDoc and
// qelDfGetErrorMsg are not defined, so the library does not export them.
#include <memory>
#include <new>

#include "qeldf.h"
#include "qelreg.h"
#include "qelwl.h"
#include "qelwpcab.h"
#include "qelwpcfg.h"
#include "qelwpdlg.h"
#include "qelwpstr.h"
#include "qelwptxt.h"
#include "qelwqblk.h"
#include "qelwqexp.h"
#include "qelwqfld.h"

namespace {

// Implements the print cabinet's C entries as thin shells: each passes its work, or a fixed
// answer, to a frame helper, along with a signature for the trace. A print job runs through
// qelDfStoreDoc, qelDfStoreDDD and qelDfStoreData on one QelwpSCBStoreDoc block, and
// qelwpStoreAbort is the release function for all three as well as for an abort. Configuration
// entries work on a fresh list read from the registry, not on the running one; only the dialog
// entry hands its list over afterwards. Entries about stored documents give fixed answers, since
// this cabinet offers none to read back.
constexpr const char* kModule = "qelwp";

std::vector<QelDfFolderDescription> runningFolderDescriptions() {
  return qelwpCabinet().folderDescriptions();
}

// The walk holds the function, not its result, so the running list is read when a walk asks for it
// and the cabinet is not touched while this constant is initialised.
const qelwq::FolderWalk kWalk{"qelwpfld", QELDF_RC_OPEN_FAILED, runningFolderDescriptions};

// qelDfAbortHandle passes this to abortBlock. The casts rely on kind naming the concrete block
// type, so a new block kind needs its own case here; until then it gets false and is left
// untouched.
bool freeBlock(QelwqSCB& b) {
  switch (b.kind) {
    case kQelwqKindStore:
      // The job ends here too: nothing of it is printed.
      qelwpStoreAbort(static_cast<QelwpSCBStoreDoc&>(b));
      return true;
    case kQelwqKindListFolder: {
      auto& walk = static_cast<QelwqSCBListFolder&>(b);
      walk.snapshot.clear();
      // clear() destroys the entries but keeps the capacity; this asks for that memory back as
      // well.
      walk.snapshot.shrink_to_fit();
      return true;
    }
    default:
      return false;
  }
}

// A fresh folder list from the registry, or null when no memory is left (traced).
std::unique_ptr<QelwpFolderList> freshList(const char* sig) {
  // nothrow covers the list object alone. An allocation inside initList can still throw, and that
  // is left to the wrapper around the calling entry.
  auto list = std::unique_ptr<QelwpFolderList>(new (std::nothrow) QelwpFolderList);
  if (!list) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "memory allocation error");
    return nullptr;
  }
  list->initList();
  return list;
}

}  // namespace

extern "C" {

// start() does the work and undoes its own partial steps, so this entry only traces a nonzero
// answer and passes it on unchanged.
int qelDfInitFIO(void) {
  return qelwq::exported(kModule, __LINE__, "qelDfInitFIO()", []() -> int {
    const int rc = qelwpCabinet().start();
    if (rc != QELDF_RC_OK) {
      QELWL_TRACE(kModule, __LINE__, "qelDfInitFIO()", QELWL_LEVEL_FAILURE,
                  "memory allocation error");
    }
    return rc;
  });
}

int qelDfTermFIO(void) {
  return qelwq::exported(kModule, __LINE__, "qelDfTermFIO()", []() -> int {
    qelwpCabinet().stop();
    return QELDF_RC_OK;
  });
}

// There is no per-thread state to set up, so the cabinet is not consulted and the answer is the
// same before qelDfInitFIO.
int qelDfInitFIOThread(void) {
  return qelwq::answer(kModule, __LINE__, "qelDfInitFIOThread()", QELDF_RC_OK);
}

int qelDfTermFIOThread(void) {
  return qelwq::answer(kModule, __LINE__, "qelDfTermFIOThread()", QELDF_RC_OK);
}

int qelDfGetModuleTitle(char* buf, int size) {
  return qelwq::exported(kModule, __LINE__, "qelDfGetModuleTitle(char*,int)", [&] {
    return qelwq::moduleTitle(qelwpStrings(), QELWP_IDS_TITLE, buf, size);
  });
}

void qelDfAbout(intptr_t) {}

int qelDfGetModuleID(void) { return QELDF_MODULE_PRINT; }

// The dialog edits a fresh list, whose changes reach the registry at once; while the cabinet is
// started that list then becomes its running list, so changed folders print at once.
int qelDfConfigModule(intptr_t owner) {
  // Static storage lets the lambda use sig while capturing only owner.
  static const char* sig = "qelDfConfigModule(int)";
  return qelwq::exported(kModule, __LINE__, sig, [owner]() -> int {
    std::unique_ptr<QelwpFolderList> list = freshList(sig);
    // Without memory for the list no dialog appears and the answer is still QELDF_RC_OK; the trace
    // from freshList is the only sign. Save and load answer QELDF_RC_NO_MEMORY in the same case.
    if (!list) return QELDF_RC_OK;
    // False means the dialog could not be shown at all. The fresh list is then freed here and the
    // running list stays.
    if (qelwp::runConfigDialogs(owner, list.get())) {
      qelwpCabinet().takeRunningList(std::move(list));
    }
    return QELDF_RC_OK;
  });
}

// Saves what the registry holds, so it also works before qelDfInitFIO. A description change that
// reached only the running list is not in the file.
int qelDfSaveConfig(const char* file, int* count) {
  static const char* sig = "qelDfSaveConfig(char*,int*)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    // Cleared before the first check, so each early return reports 0. count itself may be null,
    // which is why the export counts into a local.
    if (count != nullptr) *count = 0;
    if (file == nullptr) return QELDF_RC_DISK_FULL;
    std::unique_ptr<QelwpFolderList> list = freshList(sig);
    if (!list) return QELDF_RC_NO_MEMORY;
    int written = 0;
    const int rc = qelwp::exportPrinters(file, *list, &written);
    if (count != nullptr) *count = written;
    return rc;
  });
}

// The import works on a fresh list that is freed on return. It is not given to takeRunningList, so
// a started cabinet keeps the running list it has.
int qelDfLoadConfig(const char* file, int* count) {
  static const char* sig = "qelDfLoadConfig(char*,int*)";
  return qelwq::exported(kModule, __LINE__, sig, [&]() -> int {
    if (count != nullptr) *count = 0;
    if (file == nullptr) return QELDF_RC_OPEN_FAILED;
    std::unique_ptr<QelwpFolderList> list = freshList(sig);
    if (!list) return QELDF_RC_NO_MEMORY;
    int read = 0;
    const int rc = qelwp::importPrinters(file, *list, &read);
    if (count != nullptr) *count = read;
    return rc;
  });
}

// Every key the cabinet owns goes: each folder's, "Folder List" and "PrintCabinet".
int qelDfDeleteModule(void) {
  static const char* sig = "qelDfDeleteModule()";
  return qelwq::exported(kModule, __LINE__, sig, []() -> int {
    // The list is read from the registry, so it has to be built before the two trees below are
    // deleted; its folders decide which folder keys go.
    if (std::unique_ptr<QelwpFolderList> list = freshList(sig)) list->deleteAllFolder();
    qelreg::Registry& reg = qelreg::Registry::machine();
    reg.deleteTree(kQelwpFolderListKey);
    reg.deleteTree(kQelwpPrintCabinetKey);
    return QELDF_RC_OK;
  });
}

// A fixed answer that leaves the int* unwritten. Printer folders come from the configuration
// dialog or from a settings file instead.
int qelDfCreateFolder(const char*, int, const char*, int, int*, int) {
  return qelwq::answer(kModule, __LINE__, "qelDfCreateFolder(char*,int,char*,int,int*,int)",
                       QELDF_RC_DISK_FULL);
}

int qelDfChangeFolderDesc(int folder, const char* owner, int ownerLen, const char* comment,
                          int commentLen) {
  return qelwq::exported(kModule, __LINE__, "qelDfChangeFolderDesc(int,char*,int,char*,int)",
                         [&]() -> int {
                           // If the cabinet stops between this check and the change,
                           // changeFolderDesc finds no list under the mutex and answers
                           // QELDF_RC_NO_FOLDER.
                           if (!qelwpCabinet().started()) return QELDF_RC_NO_HANDLE;
                           // Refused before the cast to unsigned below, which would turn -1 into
                           // folder 4294967295.
                           if (folder <= 0) return QELDF_RC_NO_FOLDER;
                           return qelwpCabinet().changeFolderDesc(
                               static_cast<uint32_t>(folder), owner, ownerLen, comment,
                               commentLen);
                         });
}

int qelDfDeleteFolder(int) {
  return qelwq::answer(kModule, __LINE__, "qelDfDeleteFolder(int)",
                       QELDF_RC_FOLDER_CHANGE_UNSUPPORTED);
}

int qelDfGetFolderDescription(int* handle, int* count, QelDfFolderDescription* out) {
  static const char* sig = "qelDfGetFolderDescription(int*,int*,QelDfFolderDescription*)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::getFolderDescription(qelwpCabinet().frame, kWalk, kModule, handle, count, out);
  });
}

// Only folder, handle and mode are used; the texts and the second int* are ignored.
int qelDfStoreDoc(int folder, int* handle, int*, int mode, const char*, int, const char*, int,
                  const char*, int) {
  static const char* sig = "qelDfStoreDoc(int,int*,int*,int,char*,int,char*,int,char*,int)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::openStore<QelwpSCBStoreDoc>(
        qelwpCabinet().frame, kModule, sig, handle,
        [&](QelwpSCBStoreDoc& b) { return qelwpStoreDocBody(qelwpCabinet(), b, folder, mode); },
        qelwpStoreAbort);
  });
}

int qelDfStoreDDD(int handle, const char*, int, const qelwdDBD* dbd) {
  static const char* sig = "qelDfStoreDDD(int,char*,int,qelwdDBD*)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::storeStep<QelwpSCBStoreDoc>(
        qelwpCabinet().frame, kModule, sig, "StoreDDD", handle, qelwq::OnFailure::Release,
        [&](QelwpSCBStoreDoc& b) {
          // A null dbd is answered from inside the step, so it counts as a failed step and takes
          // the same OnFailure::Release route as an error from qelwpStoreDDDBody.
          return dbd != nullptr ? qelwpStoreDDDBody(b, *dbd) : QELDF_RC_NO_HANDLE;
        },
        qelwpStoreAbort);
  });
}

int qelDfStoreData(int handle, Flags flags, const char* data, int len, int* docId) {
  static const char* sig = "qelDfStoreData(int,Flags,char*,int,int*)";
  return qelwq::exportedPerPiece(kModule, __LINE__, sig, [&] {
    return qelwq::storeStep<QelwpSCBStoreDoc>(
        qelwpCabinet().frame, kModule, sig, "StoreData", handle, qelwq::OnFailure::Release,
        [&](QelwpSCBStoreDoc& b) { return qelwpStoreDataBody(b, flags, data, len, docId); },
        qelwpStoreAbort);
  });
}

// The handle is left as the caller had it.
int qelDfRetrieveDoc(int, int, int, int, int*, QELDF_BOOL) {
  return qelwq::answer(kModule, __LINE__, "qelDfRetrieveDoc(int,int,int,int,int*,BOOL)",
                       QELDF_RC_NO_DOCUMENT);
}

// qelDfRetrieveDoc never opens a document, so no handle passed here can belong to a retrieval.
int qelDfRetrieveNext(int, int*, Flags*, char*, int*) {
  return qelwq::answer(kModule, __LINE__, "qelDfRetrieveNext(int,int*,Flags*,char*,int*)",
                       QELDF_RC_UNKNOWN_HANDLE);
}

int qelDfDeleteDoc(int, int) {
  return qelwq::answer(kModule, __LINE__, "qelDfDeleteDoc(int,int)", QELDF_RC_NO_DOCUMENT);
}

int qelDfGetDocDescription(int, int* handle, int* count, QelDfDocDescription*, int) {
  return qelwq::exported(kModule, __LINE__,
                         "qelDfGetDocDescription(int,int*,int*,QelDfDocDescription*,int)",
                         [&]() -> int {
                           // An empty listing finished in one call: no entries, and the handle set
                           // to its end value without opening a block, so there is nothing to
                           // abort. Either pointer may be null.
                           if (count != nullptr) *count = 0;
                           if (handle != nullptr) *handle = QELDF_PAGE_LAST;
                           return QELDF_RC_OK;
                         });
}

int qelDfChangeDocDesc(int, int, const char*, int, const char*, int) {
  return qelwq::answer(kModule, __LINE__, "qelDfChangeDocDesc(int,int,char*,int,char*,int)",
                       QELDF_RC_NO_DOCUMENT);
}

int qelDfAbortHandle(int handle) {
  static const char* sig = "qelDfAbortHandle(INT)";
  return qelwq::exported(kModule, __LINE__, sig, [&] {
    return qelwq::abortBlock(qelwpCabinet().frame, kModule, sig, handle, freeBlock);
  });
}

}  // extern "C"
