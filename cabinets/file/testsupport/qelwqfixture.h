// qelwqfixture.h - what the tests of the file cabinet and of the whole server share: a folder key
// written as an operator writes it with the registry tool, and a three-page TIFF.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "qeldf.h"
#include "qeldftest.h"
#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwv.h"

namespace qelwqtest {

inline constexpr const char* kFolderListKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet\\"
    "Folder List";

// A folder key as an operator writes it with the registry tool: the nineteen values.
inline void writeFolderKey(uint32_t n, const std::string& target, uint32_t dataFormat) {
  const std::string key = kFolderListKey + std::string("\\") + std::to_string(n);
  QelDfFolderDescription d{};
  d.FolderID = n;
  const std::string name = "Folder " + std::to_string(n);
  qeldf::setOwner(d, target.data(), static_cast<int>(target.size()));
  qeldf::setComment(d, name.data(), static_cast<int>(name.size()));
  ASSERT_EQ(qelreg::Registry::machine().setBinary(key, "FolderDesc", &d, sizeof d), qelreg::kOk);
  for (const char* text : {"UserString", "DLLName", "DLLParam", "DLLExtension", "EXEName",
                           "EXEParam", "EXEWorkDir", "NotificationList"}) {
    ASSERT_EQ(qelreg::Registry::machine().setString(key, text, ""), qelreg::kOk);
  }
  ASSERT_EQ(qelreg::Registry::machine().setString(key, "TargetDirectory", target), qelreg::kOk);
  const std::pair<const char*, uint32_t> numbers[] = {
      {"DataFileName", 0}, {"DataFormat", dataFormat}, {"DocDescFile", 1}, {"NextDocId", 1},
      {"DLLFormat", 0},    {"EXEWait", 0},             {"EXECheckRC", 0},  {"EXETimeout", 300},
      {"ReceiptNotification", 0}};
  for (const auto& [name2, value] : numbers) {
    ASSERT_EQ(qelreg::Registry::machine().setDword(key, name2, value), qelreg::kOk);
  }
}

inline std::string threePageTiff() {
  const std::string dir = qeldftest::freshDir("fixture");
  // A 2 x 2 black-and-white BMP, written by hand, made a TIFF page by the image library.
  const unsigned char bmp[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 2, 0,
                               0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0B,
                               0, 0, 0x13, 0x0B, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                               0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 0};
  std::ofstream(dir + "p.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  EXPECT_EQ(qelwvImageConv((dir + "p.bmp").c_str(), nullptr, 1, (dir + "p.tif").c_str(), 0, 9,
                           nullptr),
            0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(qelwvAppFileTiff((dir + "all.tif").c_str(), (dir + "p.tif").c_str()), 0);
  }
  std::ifstream in(dir + "all.tif", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qelwqtest
