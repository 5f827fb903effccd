// qelwqchk.cpp - the folder validator shared by the dialogs and the settings import.
#include "qelwqchk.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "qeldfutil.h"
#include "qelwqtxt.h"

namespace qelwq {

namespace {

bool isDirectory(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The read-only attribute of a directory: no write bit for anyone, or a read-only mount. The
// mode bits are looked at, not access(), which a process run as root always passes.
bool isReadOnly(const std::string& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  struct statvfs vfs{};
  return ::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

}  // namespace

int checkFolderNumber(uint64_t number) {
  return number >= 1 && number <= kQelwqFolderIdMax ? 0 : QELWQ_IDS_BAD_FOLDER_ID;
}

int checkTargetDirectory(const std::string& dir) {
  if (dir.size() > kQelwqPathMax || !isDirectory(dir)) return QELWQ_IDS_BAD_DIRECTORY;
  return isReadOnly(dir) ? QELWQ_IDS_DIRECTORY_READONLY : 0;
}

int checkNameUnique(const QelwqFolderList& list, uint32_t self, const std::string& comment) {
  if (comment.empty()) return 0;  // no name (the dialog never stores one; a file may hold many)
  for (const QelDfFolderDescription& d : list.descriptions()) {
    if (d.FolderID != self && qeldf::comment(d) == comment) return QELWQ_IDS_DUPLICATE_NAME;
  }
  return 0;
}

int checkDataFormat(uint64_t format) { return format <= 2 ? 0 : QELWQ_IDS_NO_DATA_FORMAT; }

int checkNameFormat(uint64_t format) { return format <= 3 ? 0 : QELWQ_IDS_NO_NAME_FORMAT; }

int checkUserString(const std::string& userString) {
  if (userString.size() > kQelwqUserStringMax) return QELWQ_IDS_BAD_USER_STRING;
  // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so no byte of one is taken
  // for a forbidden character.
  return userString.find_first_of(":\"<>\\/*?|") == std::string::npos
             ? 0
             : QELWQ_IDS_BAD_USER_STRING;
}

int checkLibrary(const std::string& name, uint64_t format) {
  if (name.size() > kQelwqPathMax || !isFile(name)) return QELWQ_IDS_BAD_LIBRARY;
  const auto* end = std::end(kQelwqLibraryFormats);
  return std::find(std::begin(kQelwqLibraryFormats), end, format) != end
             ? 0
             : QELWQ_IDS_NO_LIBRARY_FORMAT;
}

int checkApplication(const std::string& name) {
  return name.size() <= kQelwqPathMax && isFile(name) ? 0 : QELWQ_IDS_BAD_APPLICATION;
}

int checkWorkDirectory(const std::string& dir) {
  if (dir.size() > kQelwqPathMax || !isDirectory(dir)) return QELWQ_IDS_BAD_WORK_DIRECTORY;
  return isReadOnly(dir) ? QELWQ_IDS_WORK_DIRECTORY_READONLY : 0;
}

int checkTimeout(uint64_t seconds) {
  return seconds <= kQelwqTimeoutMax ? 0 : QELWQ_IDS_BAD_TIMEOUT;
}

int checkFolder(const QelwqFolderInfo& r, const QelwqFolderList& list) {
  const QelDfFolderDescription& d = r.FolderDesc;
  const int checks[] = {
      checkFolderNumber(r.folderNumber),
      checkTargetDirectory(r.TargetDirectory),
      checkNameUnique(list, r.folderNumber, qeldf::comment(d)),
      checkDataFormat(r.DataFormat),
      checkNameFormat(r.DataFileName),
      r.DataFileName == 2 ? checkUserString(r.UserString) : 0,
      r.DLLName.empty() ? 0 : checkLibrary(r.DLLName, r.DLLFormat),
      r.EXEName.empty() ? 0 : checkApplication(r.EXEName),
      r.EXEName.empty() || r.EXEWorkDir.empty() ? 0 : checkWorkDirectory(r.EXEWorkDir),
      r.EXEName.empty() ? 0 : checkTimeout(r.EXETimeout),
  };
  for (int rc : checks) {
    if (rc != 0) return rc;
  }
  const bool tooLong = r.UserString.size() > kQelwqUserStringMax ||
                       r.DLLExtension.size() > kQelwqExtensionMax ||
                       r.DLLParam.size() > kQelwqPathMax || r.EXEParam.size() > kQelwqPathMax ||
                       r.NotificationList.size() > kQelwqNotificationListMax;
  return tooLong ? QELWQ_IDS_TOO_LONG : 0;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace qelwq
