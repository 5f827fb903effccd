// qelwqtmp.cpp - numbered temporary files of the local cabinets.
#include "qelwqtmp.h"

#include <unistd.h>

#include "qelsysfile.h"

namespace qelwq {

std::string systemTempDirectory() { return qelsys::tempDirectory(); }

bool makeUniqueTempFile(const std::string& directory, const char* prefix, const char* extension,
                        std::string* out, int* fd) {
  out->clear();
  std::string dir;
  if (!qelsys::absoluteDirectory(directory.empty() ? qelsys::tempDirectory() : directory, &dir))
    return false;
  int d = -1;
  const qelsys::NumberedName name{prefix, 0, extension, 1, 9999};
  if (qelsys::createNumberedFile(dir, name, &d, out) != qelsys::CreateResult::Created) {
    out->clear();
    return false;
  }
  if (fd != nullptr) {
    *fd = d;
  } else {
    close(d);
  }
  return true;
}

}  // namespace qelwq
