// qelwftcab.cpp - a small cabinet for the cabinet-list tests. Built several times with
// definitions that leave chosen exports out:
//   TCAB_MODULE_ID   what qelDfGetModuleID answers (1 makes it a system cabinet)
//   TCAB_NO_COPY     no qelDfCopyDoc and no qelDfMoveDoc (optional exports)
//   TCAB_NO_ERRMSG   no qelDfGetErrorMsg (optional; a dependency may define the name)
//   TCAB_NO_STORE    no qelDfStoreDoc (mandatory: the library is not a complete cabinet)
#include <cstring>

#include "qeldf.h"

#ifndef TCAB_MODULE_ID
#define TCAB_MODULE_ID 2
#endif

extern "C" {

QELDF_EXPORT int qelDfInitFIO(void) { return 0; }
QELDF_EXPORT int qelDfTermFIO(void) { return 0; }
QELDF_EXPORT int qelDfInitFIOThread(void) { return 0; }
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
QELDF_EXPORT int qelDfAbortHandle(int) { return 805; }
#ifndef TCAB_NO_ERRMSG
QELDF_EXPORT char* qelDfGetErrorMsg(int, char*, int) { return nullptr; }
#endif

}  // extern "C"
