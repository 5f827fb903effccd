// qelwqext.cpp - the extension of a data format, from the shared format table.
#include "qelwqext.h"

#include <cstring>

#include "qeldfutil.h"

namespace qelwq {

bool getExtensionByType(uint32_t dataFormatCode, char (&out)[4]) {
  const char* ext = qeldf::extensionFor(dataFormatCode, qeldf::ExtTable::Other);
  std::strncpy(out, ext, sizeof out - 1);
  out[sizeof out - 1] = '\0';
  // Every code outside the table (1000 and 1400 among them) is "DAT", a name no known
  // format has.
  return std::strcmp(ext, "DAT") != 0;
}

}  // namespace qelwq
