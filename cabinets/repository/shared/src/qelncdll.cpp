// qelncdll.cpp - running a folder's user conversion library.
#include "qelncdll.h"

#include "qeldf.h"
#include "qelsyslib.h"
#include "qelwl.h"

namespace qelnc {

namespace {
// Runs a folder's user conversion library on one file: it loads the library, looks up the entry
// point, calls it, and turns each kind of failure into a trace and a result code of its own.
constexpr const char* kModule = "qelncdll";
constexpr const char* kSig = "callUserdll(char*,char*,char*,char*,ULONG)";
using ConvertFn = int32_t (*)(const char*, const char*, const char*, const char*, const char*,
                              int32_t);
}  // namespace

int callUserdll(const QelncDllInfo& dll, const std::string& input, const std::string& output,
                const std::string& owner, const std::string& comment, uint32_t dataFormat) {
  qelsys::Library lib;
  std::string why;
  if (!lib.open(dll.filename, &why)) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "LoadLibrary:%s", why.c_str());
    return QELDF_RC_CONV_LOAD;
  }
  // Nothing checks the signature behind the cast: the library's function must take five texts and
  // a 32-bit number and return a 32-bit result.
  auto fn = reinterpret_cast<ConvertFn>(lib.symbol(kQelncConvertName));
  if (fn == nullptr) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "GetProcAddress:%s",
                kQelncConvertName);
    return QELDF_RC_CONV_ENTRY;
  }
  const int32_t rc = fn(input.c_str(), output.c_str(), dll.param.c_str(), owner.c_str(),
                        comment.c_str(), static_cast<int32_t>(dataFormat));
  // Anything but 0 is a failure. The library's own number goes to the trace, and the caller gets
  // QELDF_RC_CONV_FAILED.
  if (rc != 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "Userdll rc:%d(0x%x)", rc,
                static_cast<unsigned>(rc));
    return QELDF_RC_CONV_FAILED;
  }
  return QELDF_RC_OK;
}

}  // namespace qelnc
