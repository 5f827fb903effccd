// qelwqdll.cpp - the user data conversion library.
#include "qelwqdll.h"

#include "qeldf.h"
#include "qelsyslib.h"
#include "qelwl.h"

namespace qelwq {

namespace {
constexpr const char* kModule = "qelwqstr";
constexpr const char* kSig = "extDLLCall(QelwqSCBStoreDoc*,char*,int,char*)";
}  // namespace

int extDLLCall(const QelwqFolderInfo& folder, const std::string& owner,
               const std::string& comment, const std::string& input, uint32_t format,
               const std::string& output) {
  // Holds the library for this one call and frees it on every return path, so fn below must not be
  // kept beyond it.
  qelsys::Library lib;
  std::string why;
  if (!lib.open(folder.DLLName, &why)) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
                "StoreData(): cannot load customized data conversion library");
    // The reason is passed as an argument, not as the format, so a percent sign in a path is
    // printed as it stands.
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "%s", why.c_str());
    return QELDF_RC_CONV_LOAD;
  }
  // The cast cannot check the signature; the library must export exactly the type QelwqConvertFn.
  auto fn = reinterpret_cast<QelwqConvertFn>(lib.symbol(kQelwqConvertName));
  if (fn == nullptr) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
                "StoreData(): cannot get proc address.");
    return QELDF_RC_CONV_ENTRY;
  }
  // The library's own code is only traced. The caller gets one fixed code for any nonzero value.
  const int32_t rc = fn(input.c_str(), output.c_str(), folder.DLLParam.c_str(), owner.c_str(),
                        comment.c_str(), static_cast<int32_t>(format));
  if (rc != 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
                "StoreData(): customized data convsersion fail, rc = [%d].", rc);
    return QELDF_RC_CONV_FAILED;
  }
  return QELDF_RC_OK;
}

}  // namespace qelwq
