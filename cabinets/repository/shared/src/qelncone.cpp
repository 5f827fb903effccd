// qelncone.cpp - whether the other repository cabinet is registered.
#include "qelncone.h"

#include <vector>

#include "qelreg.h"

namespace qelnc {

// Looks for a listed cabinet whose file name, without its directory, begins with stem:
// "/opt/a/libx.so" matches "libx". Entries without a readable Path are passed over, and an
// unreadable cabinet list counts as not registered.
bool cabinetRegistered(const std::string& stem) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  std::vector<std::string> ids;
  if (reg.subkeys(kQelncCabinetListKey, &ids) != qelreg::kOk) return false;
  for (const std::string& id : ids) {
    std::string path;
    if (reg.getString(qelreg::joinKey(kQelncCabinetListKey, id), "Path", &path) != qelreg::kOk) {
      continue;
    }
    const size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    if (file.compare(0, stem.size(), stem) == 0) return true;
  }
  return false;
}

}  // namespace qelnc
