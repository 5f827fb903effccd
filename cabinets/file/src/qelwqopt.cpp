// qelwqopt.cpp - loading and saving the file cabinet's settings.
#include "qelwqopt.h"

#include <climits>
#include <cstring>
#include <vector>

#include "qeldf.h"
#include "qelreg.h"
#include "qelwl.h"
#include "qelwqtmp.h"

namespace qelwq {

namespace {

// Moves the two directory settings between the registry and a record. Loading and saving both go
// through openOrCreate first, so the key exists before a value is read or written. The temporary
// directory held in the record then decides where makeStoreTempFile creates its files.
constexpr const char* kModule = "qelwqreg";  // the trace source name operators know

// The caller passes its own signature and line, so the trace points at the load or save that
// failed.
int openOrCreate(const char* signature, int line) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  if (reg.openKey(kQelwqFileCabinetKey) == qelreg::kOk) return QELDF_RC_OK;
  if (reg.createKey(kQelwqFileCabinetKey) == qelreg::kOk) return QELDF_RC_OK;
  QELWL_TRACE(kModule, line, signature, QELWL_LEVEL_FAILURE, "registry : open key error");
  return QELDF_RC_NO_HANDLE;
}

// The value as text up to its first NUL; false when it is missing, too long or unreadable.
bool readText(const char* name, std::string* out) {
  std::vector<char> buf(PATH_MAX);
  uint32_t size = static_cast<uint32_t>(buf.size());
  qelreg::Type type = qelreg::Type::None;
  if (qelreg::Registry::machine().getValue(kQelwqFileCabinetKey, name, &type, buf.data(),
                                           &size) != qelreg::kOk) {
    return false;
  }
  // The search for a NUL stops at the size getValue reported, as a value need not contain one.
  const size_t len = strnlen(buf.data(), size);
  // With no NUL in a full buffer, len equals PATH_MAX and the value is refused; PATH_MAX - 1 bytes
  // still pass.
  if (len >= buf.size()) return false;  // no room for the terminator
  out->assign(buf.data(), len);
  return true;
}

}  // namespace

int loadOptions(QelwqOptions* record) {
  static const char* sig = "loadOptions(QelwqOptions*)";
  int rc = openOrCreate(sig, __LINE__);
  if (rc != QELDF_RC_OK) return rc;
  std::string directory;
  if (!readText("Directory", &directory)) directory.clear();
  std::string temp;
  if (!readText("TempDirectory", &temp) || temp.empty()) temp = systemTempDirectory();
  // Both values are gathered in locals before the record changes. nextFolderId is not touched, so
  // loading again keeps the place of the folder number search.
  record->Directory = std::move(directory);
  record->TempDirectory = std::move(temp);
  return QELDF_RC_OK;
}

int saveOptions(const QelwqOptions& record) {
  static const char* sig = "saveOptions(const QelwqOptions&)";
  int rc = openOrCreate(sig, __LINE__);
  if (rc != QELDF_RC_OK) return rc;
  qelreg::Registry& reg = qelreg::Registry::machine();
  reg.setString(kQelwqFileCabinetKey, "Directory", record.Directory);
  reg.setString(kQelwqFileCabinetKey, "TempDirectory", record.TempDirectory);
  return QELDF_RC_OK;
}

int makeStoreTempFile(const QelwqOptions& record, std::string* out, int* fd) {
  // Every cause of failure arrives as the same false, so callers cannot tell them apart by the
  // code.
  return makeUniqueTempFile(record.TempDirectory, "T", "TMP", out, fd) ? QELDF_RC_OK
                                                                        : QELDF_RC_NO_FILE_NAME;
}

}  // namespace qelwq
