// qelwpopt.cpp - loading the print cabinet's settings.
#include "qelwpopt.h"

#include <climits>
#include <cstring>
#include <vector>

#include "qelreg.h"
#include "qelwl.h"
#include "qelwqtmp.h"

namespace qelwp {

// Fills TempDirectory in two steps: an empty field first takes the system's temporary directory,
// then a non-empty string value under the registry key replaces it, so every early return leaves
// the first choice standing.
void loadOptions(QelwpOptions* record) {
  static const char* sig = "loadOptions(QelwpOptions*)";
  if (record->TempDirectory.empty()) record->TempDirectory = qelwq::systemTempDirectory();
  qelreg::Registry& reg = qelreg::Registry::machine();
  if (reg.openKey(kQelwpPrintCabinetKey) != qelreg::kOk &&
      reg.createKey(kQelwpPrintCabinetKey) != qelreg::kOk) {
    QELWL_TRACE("qelwpreg", __LINE__, sig, QELWL_LEVEL_FAILURE, "registry : open key error");
    return;
  }
  std::vector<char> buf(PATH_MAX);
  uint32_t size = static_cast<uint32_t>(buf.size());
  qelreg::Type type = qelreg::Type::None;
  if (reg.getValue(kQelwpPrintCabinetKey, "TempDirectory", &type, buf.data(), &size) !=
          qelreg::kOk ||
      type != qelreg::Type::Sz) {
    return;
  }
  // The length runs to the first zero byte or to size, so the stored value need not be terminated.
  const size_t len = strnlen(buf.data(), size);
  if (len == 0 || len >= buf.size()) return;
  record->TempDirectory.assign(buf.data(), len);
}

}  // namespace qelwp
