// qeldfent.cpp - slot access to an entry table, for the loader that resolves names.
#include "qeldfutil.h"

namespace qeldf {
namespace {

// Converts a resolved symbol to the slot's function type (symbols and function pointers share
// one representation on this platform).
template <typename Fn>
void put(Fn& slot, void* symbol) {
  slot = reinterpret_cast<Fn>(symbol);
}

// The reverse of put. It gives entryAt one return type for all the differently typed members, and
// an empty member comes back as a null pointer, which is what firstMissingMandatory tests for.
template <typename Fn>
void* get(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

}  // namespace

// Reads a slot by naming its member, so the result does not depend on where the member sits in the
// struct. Null has two meanings here: the slot is empty, or the index is not a slot at all. A
// caller that must tell them apart has to check the index against 0..QELDF_ENTRY_COUNT - 1 itself.
void* entryAt(const QelDfEntryTable& t, int slot) {
  switch (slot) {
    case QELDF_SLOT_INIT_FIO: return get(t.qelDfInitFIO);
    case QELDF_SLOT_TERM_FIO: return get(t.qelDfTermFIO);
    case QELDF_SLOT_INIT_FIO_THREAD: return get(t.qelDfInitFIOThread);
    case QELDF_SLOT_TERM_FIO_THREAD: return get(t.qelDfTermFIOThread);
    case QELDF_SLOT_GET_MODULE_TITLE: return get(t.qelDfGetModuleTitle);
    case QELDF_SLOT_ABOUT: return get(t.qelDfAbout);
    case QELDF_SLOT_GET_MODULE_ID: return get(t.qelDfGetModuleID);
    case QELDF_SLOT_CONFIG_MODULE: return get(t.qelDfConfigModule);
    case QELDF_SLOT_SAVE_CONFIG: return get(t.qelDfSaveConfig);
    case QELDF_SLOT_LOAD_CONFIG: return get(t.qelDfLoadConfig);
    case QELDF_SLOT_DELETE_MODULE: return get(t.qelDfDeleteModule);
    case QELDF_SLOT_CREATE_FOLDER: return get(t.qelDfCreateFolder);
    case QELDF_SLOT_CHANGE_FOLDER_DESC: return get(t.qelDfChangeFolderDesc);
    case QELDF_SLOT_DELETE_FOLDER: return get(t.qelDfDeleteFolder);
    case QELDF_SLOT_GET_FOLDER_DESCRIPTION: return get(t.qelDfGetFolderDescription);
    case QELDF_SLOT_STORE_DOC: return get(t.qelDfStoreDoc);
    case QELDF_SLOT_STORE_DDD: return get(t.qelDfStoreDDD);
    case QELDF_SLOT_STORE_DATA: return get(t.qelDfStoreData);
    case QELDF_SLOT_RETRIEVE_DOC: return get(t.qelDfRetrieveDoc);
    case QELDF_SLOT_RETRIEVE_NEXT: return get(t.qelDfRetrieveNext);
    case QELDF_SLOT_DELETE_DOC: return get(t.qelDfDeleteDoc);
    case QELDF_SLOT_COPY_DOC: return get(t.qelDfCopyDoc);
    case QELDF_SLOT_MOVE_DOC: return get(t.qelDfMoveDoc);
    case QELDF_SLOT_GET_DOC_DESCRIPTION: return get(t.qelDfGetDocDescription);
    case QELDF_SLOT_CHANGE_DOC_DESC: return get(t.qelDfChangeDocDesc);
    case QELDF_SLOT_ABORT_HANDLE: return get(t.qelDfAbortHandle);
    case QELDF_SLOT_GET_ERROR_MSG: return get(t.qelDfGetErrorMsg);
    default: return nullptr;
  }
}

// Stores the symbol in the member that entryAt reads for the same slot. The two switches must list
// the same cases: a slot known only here could be filled and would still read back as null. The
// result says only that the index is a slot. A null symbol is stored like any other and empties
// the slot, still with true, so a failed name lookup has to be noticed by the caller or by
// firstMissingMandatory.
bool setEntry(QelDfEntryTable& t, int slot, void* s) {
  switch (slot) {
    // The cast in put takes its target type from the member, so nothing checks that the symbol
    // really has that signature; a symbol stored under the wrong slot shows only when it is
    // called.
    case QELDF_SLOT_INIT_FIO: put(t.qelDfInitFIO, s); return true;
    case QELDF_SLOT_TERM_FIO: put(t.qelDfTermFIO, s); return true;
    case QELDF_SLOT_INIT_FIO_THREAD: put(t.qelDfInitFIOThread, s); return true;
    case QELDF_SLOT_TERM_FIO_THREAD: put(t.qelDfTermFIOThread, s); return true;
    case QELDF_SLOT_GET_MODULE_TITLE: put(t.qelDfGetModuleTitle, s); return true;
    case QELDF_SLOT_ABOUT: put(t.qelDfAbout, s); return true;
    case QELDF_SLOT_GET_MODULE_ID: put(t.qelDfGetModuleID, s); return true;
    case QELDF_SLOT_CONFIG_MODULE: put(t.qelDfConfigModule, s); return true;
    case QELDF_SLOT_SAVE_CONFIG: put(t.qelDfSaveConfig, s); return true;
    case QELDF_SLOT_LOAD_CONFIG: put(t.qelDfLoadConfig, s); return true;
    case QELDF_SLOT_DELETE_MODULE: put(t.qelDfDeleteModule, s); return true;
    case QELDF_SLOT_CREATE_FOLDER: put(t.qelDfCreateFolder, s); return true;
    case QELDF_SLOT_CHANGE_FOLDER_DESC: put(t.qelDfChangeFolderDesc, s); return true;
    case QELDF_SLOT_DELETE_FOLDER: put(t.qelDfDeleteFolder, s); return true;
    case QELDF_SLOT_GET_FOLDER_DESCRIPTION: put(t.qelDfGetFolderDescription, s); return true;
    case QELDF_SLOT_STORE_DOC: put(t.qelDfStoreDoc, s); return true;
    case QELDF_SLOT_STORE_DDD: put(t.qelDfStoreDDD, s); return true;
    case QELDF_SLOT_STORE_DATA: put(t.qelDfStoreData, s); return true;
    case QELDF_SLOT_RETRIEVE_DOC: put(t.qelDfRetrieveDoc, s); return true;
    case QELDF_SLOT_RETRIEVE_NEXT: put(t.qelDfRetrieveNext, s); return true;
    case QELDF_SLOT_DELETE_DOC: put(t.qelDfDeleteDoc, s); return true;
    case QELDF_SLOT_COPY_DOC: put(t.qelDfCopyDoc, s); return true;
    case QELDF_SLOT_MOVE_DOC: put(t.qelDfMoveDoc, s); return true;
    case QELDF_SLOT_GET_DOC_DESCRIPTION: put(t.qelDfGetDocDescription, s); return true;
    case QELDF_SLOT_CHANGE_DOC_DESC: put(t.qelDfChangeDocDesc, s); return true;
    case QELDF_SLOT_ABORT_HANDLE: put(t.qelDfAbortHandle, s); return true;
    case QELDF_SLOT_GET_ERROR_MSG: put(t.qelDfGetErrorMsg, s); return true;
    // An unknown index leaves the table unchanged.
    default: return false;
  }
}

// Scans upwards and returns the lowest mandatory slot that is still empty, so a table with several
// gaps reports one per call. Slot 0 is a valid answer, therefore the result must be compared with
// -1 and not tested for zero.
int firstMissingMandatory(const QelDfEntryTable& t) {
  for (int slot = 0; slot < QELDF_ENTRY_COUNT; ++slot) {
    // Empty optional slots are passed over here, so a result of -1 does not mean that every member
    // can be called; callers still have to test an optional member for null.
    if (!qeldfSlotIsOptional(slot) && entryAt(t, slot) == nullptr) return slot;
  }
  return -1;
}

}  // namespace qeldf
