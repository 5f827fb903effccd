// The data-format tables: extensions per cabinet kind and the names the dialogs show.
#include <gtest/gtest.h>

#include <string>

#include "qeldfutil.h"

namespace {

using qeldf::ExtTable;

// One format code with the extension expected from each table.
struct FormatCase {
  uint32_t code;
  const char* systemExt;
  const char* otherExt;
  const char* name;  // null: no name shown
};

// Code 1400 is the one row where the tables differ: TXT for the system cabinet, DAT for others.
// Codes such as 0, 1015 and the largest 32-bit value must fall back to DAT with no name.
const FormatCase kFormats[] = {
    {1000, "DAT", "DAT", nullptr},
    {1001, "BLA", "BLA", nullptr},
    {1011, "TIF", "TIF", "TIFF"},
    {1012, "BMP", "BMP", "Bitmap"},
    {1013, "PCX", "PCX", "PCX"},
    {1014, "DCX", "DCX", "DCX"},
    {1017, "XDW", "XDW", "XDW image format"},
    {1018, "JPG", "JPG", "JPEG"},
    {1400, "TXT", "DAT", nullptr},
    {1600, "PDF", "PDF", "PDF"},
    {0, "DAT", "DAT", nullptr},
    {1015, "DAT", "DAT", nullptr},
    {0xFFFFFFFFu, "DAT", "DAT", nullptr},
};

TEST(CabinetFormats, ExtensionsAndNamesPerCabinetKind) {
  for (const FormatCase& c : kFormats) {
    EXPECT_STREQ(qeldf::extensionFor(c.code, ExtTable::System), c.systemExt) << c.code;
    EXPECT_STREQ(qeldf::extensionFor(c.code, ExtTable::Other), c.otherExt) << c.code;
    // A missing name need not mean an unknown format: 1001 and 1400 have an extension of their own
    // but no name.
    if (c.name == nullptr) {
      EXPECT_EQ(qeldf::formatName(c.code), nullptr) << c.code;
    } else {
      EXPECT_STREQ(qeldf::formatName(c.code), c.name) << c.code;
    }
  }
}

}  // namespace
