// qelwqdsc.cpp - the description file.
#include "qelwqdsc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "qeldf.h"
#include "qeldfutil.h"
#include "qelini.h"
#include "qelwl.h"
#include "qelwqnam.h"

namespace qelwq {

namespace {
// Builds the description of one stored document in memory as an INI profile and writes it out in
// one step. The name is checked before anything is built, the sizes of the placed files are summed
// while their paths are entered, and the write's errno is turned into a return code at the end.
constexpr const char* kModule = "qelwqstr";
constexpr const char* kSig = "createDocDesc(QelwqSCBStoreDoc*)";
constexpr const char* kDesc = "DocumentDescription";
constexpr const char* kFiles = "DataFiles";
}  // namespace

int createDocDesc(const std::string& targetDir, const DocDescription& d, std::string* path) {
  // The path goes out before the name check, so the caller has it on failure too.
  const std::string number = std::to_string(d.docId);
  *path = joinPath(targetDir, number, "DSC");
  // "5.dsc" counts as the description file of 5 as well.
  if (!isNameFree(targetDir, number + ".DSC", 0)) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
                "Create document description file failed");
    return QELDF_RC_OPEN_FAILED;
  }
  qelini::Profile p;
  p.putString(kDesc, "DocID", number);
  p.putString(kDesc, "DocOwnerName", d.owner.c_str());
  p.putString(kDesc, "DocComment", d.comment.c_str());
  char stamp[QELDF_TIME_SIZE];
  qeldf::formatTime(d.created, stamp);
  // The length comes from the array, so the text does not depend on a terminator.
  p.putString(kDesc, "DocCreateDateTime", std::string(stamp, sizeof stamp));
  p.putString(kDesc, "DocBlockNum", std::to_string(d.blockNum));
  unsigned long long size = 0;
  for (size_t i = 0; i < d.files.size(); ++i) {
    // Entries count from 1: files[0] becomes DATA1.
    p.putString(kFiles, "DATA" + std::to_string(i + 1), d.files[i]);
    struct stat st {};
    if (::stat(d.files[i].c_str(), &st) == 0) size += static_cast<unsigned long long>(st.st_size);
  }
  p.putString(kDesc, "DocSize", std::to_string(size));
  const int err = qelini::writeNew(*path, p);
  if (err == 0) return QELDF_RC_OK;
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
              "Create document description file failed");
  // The name can be taken between the check above and this write; that gives the same code as a
  // name found taken at the start.
  if (err == EEXIST) return QELDF_RC_OPEN_FAILED;
  return err == ENOSPC || err == EDQUOT ? QELDF_RC_DISK_FULL : QELDF_RC_WRITE_ERROR;
}

}  // namespace qelwq
