// qelwqext.h - the file extension the file and repository cabinets give a block of a data
// format. Pure; safe from any thread.
#pragma once

#include <cstdint>

namespace qelwq {

// Copies the format's three-letter extension and a terminator into out (4 bytes) and returns
// true when the code is one of the known formats (1001, 1011, 1012, 1013, 1014, 1017, 1018,
// 1600); otherwise copies "DAT" and returns false. 1400 is not known here (it is "DAT").
bool getExtensionByType(uint32_t dataFormatCode, char (&out)[4]);

}  // namespace qelwq
