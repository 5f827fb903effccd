// qelwmtcab.cpp - a cabinet for the document manager's tests with settings entries of its own:
// its folders are REG_SZ values (name: the folder number, data: the comment) under kKey\Folders;
// qelDfSaveConfig writes each as a section "TestFolder<n>" with key "Comment", qelDfLoadConfig
// reads such sections back. It records qelDfConfigModule and qelDfDeleteModule as the DWORDs
// ConfigCalls and DeleteCalls under kKey, and fails on request: the DWORD Fail under kKey is 1
// for a failing load, 2 for a failing save.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qelini.h"
#include "qelreg.h"

namespace {

// Implements the cabinet entry points with the registry as the only store, so a test can prepare
// folders, trigger failures and read call counts from outside the library. Saving copies the
// folder values into sections of a settings file and loading copies such sections back, each
// giving the number of folders in *n. The document and folder operations are stubs that return
// fixed codes and keep nothing.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Test Cabinet";
// Lies below kKey, so deleting kKey clears the folders, the counters and Fail together, while
// deleting this key leaves the other two.
const std::string kFolders = std::string(kKey) + "\\Folders";
constexpr const char* kPrefix = "TestFolder";

uint32_t dword(const char* name) {
  uint32_t v = 0;
  qelreg::Registry::machine().getDword(kKey, name, &v);
  return v;
}

// A counter that does not exist yet reads as 0, so the first call stores 1.
void count(const char* name) { qelreg::Registry::machine().setDword(kKey, name, dword(name) + 1); }

}  // namespace

extern "C" {

QELDF_EXPORT int qelDfInitFIO(void) { return 0; }
QELDF_EXPORT int qelDfTermFIO(void) { return 0; }
QELDF_EXPORT int qelDfInitFIOThread(void) { return 0; }
QELDF_EXPORT int qelDfTermFIOThread(void) { return 0; }
QELDF_EXPORT int qelDfGetModuleTitle(char* buf, int size) {
  static const char title[] = "Test Cabinet";
  if (buf == nullptr || size < 1) return 87;
  // strncpy writes no terminator when the title fills the space, so the last byte is set
  // separately. A size of 13 holds the whole title and a size of 5 gives "Test"; the check above
  // keeps size - 1 from going negative.
  std::strncpy(buf, title, static_cast<size_t>(size) - 1);
  buf[size - 1] = '\0';
  return 0;
}
QELDF_EXPORT void qelDfAbout(intptr_t) {}
QELDF_EXPORT int qelDfGetModuleID(void) { return 6; }
QELDF_EXPORT int qelDfConfigModule(intptr_t) {
  count("ConfigCalls");
  return 0;
}
QELDF_EXPORT int qelDfSaveConfig(const char* file, int* n) {
  *n = 0;
  // Tested before the file is touched, so a requested failure leaves it unchanged and *n at 0.
  if (dword("Fail") == 2) return QELDF_RC_DISK_FULL;
  qelini::Profile profile;
  // A file that cannot be loaded counts as empty. One that loads keeps its other sections, since
  // the folders are added to what was read.
  if (qelini::load(file, &profile) != 0) profile = qelini::Profile();
  std::vector<qelreg::ValueInfo> values;
  qelreg::Registry::machine().values(kFolders, &values);
  for (const qelreg::ValueInfo& v : values) {
    std::string comment;
    qelreg::Registry::machine().getString(kFolders, v.name, &comment);
    profile.putString(kPrefix + v.name, "Comment", comment);
    ++*n;
  }
  return qelini::replace(file, profile) == 0 ? 0 : QELDF_RC_DISK_FULL;
}
QELDF_EXPORT int qelDfLoadConfig(const char* file, int* n) {
  *n = 0;
  if (dword("Fail") == 1) return QELDF_RC_OPEN_FAILED;
  qelini::Profile profile;
  if (qelini::load(file, &profile) != 0) return QELDF_RC_OPEN_FAILED;
  for (const std::string& section : profile.sectionNames()) {
    // rfind with position 0 matches only at the start of the name, so sections that belong to
    // others are passed over.
    if (section.rfind(kPrefix, 0) != 0) continue;
    // Cutting off the 10 characters of the prefix turns "TestFolder12" back into the value name
    // "12". Folders already in the registry but not in the file stay, so a load merges.
    qelreg::Registry::machine().setString(kFolders, section.substr(std::strlen(kPrefix)),
                                          profile.getString(section, "Comment", ""));
    ++*n;
  }
  return 0;
}
QELDF_EXPORT int qelDfDeleteModule(void) {
  count("DeleteCalls");
  // Only the folders go; the counter just raised has to survive for the test to read it.
  qelreg::Registry::machine().deleteTree(kFolders);
  return 0;
}
QELDF_EXPORT int qelDfCreateFolder(const char*, int, const char*, int, int*, int) { return 6; }
QELDF_EXPORT int qelDfChangeFolderDesc(int, const char*, int, const char*, int) { return 903; }
QELDF_EXPORT int qelDfDeleteFolder(int) { return 903; }
// Reports success with no folders: a count of 0 and -1 in place of a handle.
QELDF_EXPORT int qelDfGetFolderDescription(int* handle, int* n, QelDfFolderDescription*) {
  *handle = -1;
  *n = 0;
  return 0;
}
QELDF_EXPORT int qelDfStoreDoc(int, int*, int*, int, const char*, int, const char*, int,
                               const char*, int) {
  return 902;
}
QELDF_EXPORT int qelDfStoreDDD(int, const char*, int, const qelwdDBD*) { return 805; }
QELDF_EXPORT int qelDfStoreData(int, Flags, const char*, int, int*) { return 805; }
QELDF_EXPORT int qelDfRetrieveDoc(int, int, int, int, int* handle, QELDF_BOOL) {
  *handle = 0;
  return 905;
}
QELDF_EXPORT int qelDfRetrieveNext(int, int*, Flags*, char*, int*) { return 7; }
QELDF_EXPORT int qelDfDeleteDoc(int, int) { return 905; }
QELDF_EXPORT int qelDfCopyDoc(int, int, int, QELDF_BOOL, int*) { return 901; }
QELDF_EXPORT int qelDfMoveDoc(int, int, int, QELDF_BOOL, int*) { return 901; }
QELDF_EXPORT int qelDfGetDocDescription(int, int* handle, int* n, QelDfDocDescription*, int) {
  *handle = -1;
  *n = 0;
  return 0;
}
QELDF_EXPORT int qelDfChangeDocDesc(int, int, const char*, int, const char*, int) { return 905; }
QELDF_EXPORT int qelDfAbortHandle(int) { return 805; }
// Gives no text for any code and leaves the caller's buffer unwritten.
QELDF_EXPORT char* qelDfGetErrorMsg(int, char*, int) { return nullptr; }
}
