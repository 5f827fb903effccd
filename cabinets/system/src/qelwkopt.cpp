// qelwkopt.cpp - the folder table and the load and save of the settings record.
#include "qelwkopt.h"

#include <climits>
#include <cstring>
#include <vector>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwktrc.h"

namespace qelwk {
namespace {

constexpr const char* kModule = "qelwkreg";

void fillDefaultDescription(int index, QelDfFolderDescription* d) {
  std::memset(d, 0, sizeof *d);
  const FolderInfo& f = kFolders[index];
  d->FolderID = static_cast<uint32_t>(f.number);
  qeldf::setOwner(*d, kDefaultOwner, static_cast<int>(std::strlen(kDefaultOwner)));
  qeldf::setComment(*d, f.defaultComment, static_cast<int>(std::strlen(f.defaultComment)));
  // A description that was never saved has no known creation time.
  std::memset(d->FolderCreateDateTime, '0', QELDF_TIME_SIZE);
  d->FolderDocNum = 0;
}

}  // namespace

const FolderInfo kFolders[kFolderCount] = {
    {QELDF_FOLDER_SYSTEM, "SystemFolder", "System Folder", "/DorAre/sys"},
    {QELDF_FOLDER_ERROR_DOCUMENT, "ErrorDocumentFolder", "Error Document Folder",
     "/DorAre/errdoc"},
    {QELDF_FOLDER_ERROR_MESSAGE, "ErrorMessageFolder", "Error Message Folder", "/DorAre/errmsg"},
};

int folderIndex(int folder) {
  for (int i = 0; i < kFolderCount; ++i) {
    if (kFolders[i].number == folder) return i;
  }
  return -1;
}

std::string folderKey(int index) {
  return qelreg::joinKey(kManagerKey, kFolders[index].keyName);
}

std::string docKey(int index, int doc) {
  return qelreg::joinKey(folderKey(index), std::to_string(doc));
}

int loadOptions(qelreg::Registry& reg, QelwkOptions* options) {
  static constexpr const char* kSig = "loadOptions(QelwkOptions*)";
  if (reg.openKey(kProductKey) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  std::string path;
  if (reg.getString(kProductKey, "Path", &path) != qelreg::kOk || path.empty() ||
      path.size() >= PATH_MAX || path.find('\0') != std::string::npos) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : read value error");
    return QELDF_RC_NO_HANDLE;
  }
  // Data paths are built from it: one that depends on the working directory is refused.
  if (path[0] != '/') {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "install path is not absolute [%s]", path.c_str());
    return QELDF_RC_NO_HANDLE;
  }
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "registry : inst path [%s]", path.c_str());

  // Filled in a copy: the caller's record changes only when every folder key could be read.
  QelwkOptions fresh = *options;
  int rc = QELDF_RC_OK;
  for (int i = 0; i < kFolderCount; ++i) {
    const std::string key = folderKey(i);
    if (reg.createKey(key) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
      return QELDF_RC_NO_HANDLE;  // the caller's record is left as it was
    }
    std::vector<uint8_t> desc;
    QelDfFolderDescription& d = fresh.folder[i];
    if (reg.getBinary(key, "FolderDesc", &desc) == qelreg::kOk &&
        desc.size() == sizeof(QelDfFolderDescription)) {
      std::memcpy(&d, desc.data(), desc.size());
    } else {
      fillDefaultDescription(i, &d);
    }
    // The folders' numbers are constants; a value carried over from an old registry would
    // make every caller and dialog 300 refuse the folder.
    if (d.FolderID != static_cast<uint32_t>(kFolders[i].number)) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "folder number %u replaced by %d",
                  static_cast<unsigned>(d.FolderID), kFolders[i].number);
      d.FolderID = static_cast<uint32_t>(kFolders[i].number);
    }
    std::string dir;
    if (reg.getString(key, "Directory", &dir) == qelreg::kOk) {
      // A value stored with its terminator reads the same as one stored without.
      dir.resize(std::strlen(dir.c_str()));
    }
    // An empty or missing value is the folder's default directory under the install path.
    if (dir.empty()) dir = path + kFolders[i].defaultDir;
    if (dir[0] != '/') {
      // Kept in the record for dialog 300, where the operator can repair it; the load fails.
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "directory is not absolute [%s]", dir.c_str());
      rc = QELDF_RC_NO_HANDLE;
    }
    fresh.directory[i] = dir;
  }
  fresh.loaded = true;
  *options = fresh;
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "registry : sys     path [%s]",
              options->directory[0].c_str());
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "registry : errdoc  path [%s]",
              options->directory[1].c_str());
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "registry : errmsg  path [%s]",
              options->directory[2].c_str());
  return rc;
}

int saveOptions(qelreg::Registry& reg, const QelwkOptions& options) {
  static constexpr const char* kSig = "saveOptions(QelwkOptions*)";
  if (!options.loaded) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "settings were never loaded; nothing saved");
    return QELDF_RC_NO_HANDLE;
  }
  for (int i = 0; i < kFolderCount; ++i) {
    const std::string key = folderKey(i);
    qelreg::Registry::Transaction txn(reg);
    if (txn.status() != qelreg::kOk || reg.createKey(key) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
      return QELDF_RC_NO_HANDLE;
    }
    if (reg.setBinary(key, "FolderDesc", &options.folder[i], sizeof options.folder[i]) !=
            qelreg::kOk ||
        reg.setString(key, "Directory", options.directory[i]) != qelreg::kOk ||
        txn.commit() != qelreg::kOk) {
      detail::traceWriteFailed(kModule, __LINE__, kSig);
      return QELDF_RC_NO_HANDLE;
    }
  }
  return QELDF_RC_OK;
}

void deleteFolderKeys(qelreg::Registry& reg) {
  for (int i = 0; i < kFolderCount; ++i) reg.deleteKey(folderKey(i));
}

}  // namespace qelwk
