// qelwqtest.h - what the file cabinet's tests share: tiny image fixtures made with the image
// library, folders written into a clean registry, a started cabinet, a store driven through
// the three bodies as the exports drive them, and directory listings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qeldftest.h"
#include "qelreg.h"
#include "qelwqcab.h"
#include "qelwqlst.h"
#include "qelwqstr.h"
#include "qelwv.h"

namespace qelwqtest {

namespace fs = std::filesystem;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

inline std::string traceText() {
  const char* p = std::getenv("QEL_TRACE_FILE");
  return p != nullptr ? readFile(p) : std::string();
}

// A 24-bit BMP of w x h pixels (a simple pattern).
inline std::string bmp(int w = 4, int h = 3) {
  const int row = (w * 3 + 3) & ~3;
  const uint32_t pixels = static_cast<uint32_t>(row * h), size = 54 + pixels;
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  put32(34, pixels);
  put32(38, 7874);
  put32(42, 7874);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      b[at] = static_cast<char>((x * 60) & 0xFF);
      b[at + 1] = static_cast<char>((y * 80) & 0xFF);
      b[at + 2] = static_cast<char>(((x + y) * 40) & 0xFF);
    }
  }
  return b;
}

// A TIFF of pages pages, made from the BMP with the image library.
inline std::string tiff(int pages) {
  const std::string dir = qeldftest::freshDir("fixture-tiff");
  writeFile(dir + "p.bmp", bmp());
  EXPECT_EQ(qelwvImageConv((dir + "p.bmp").c_str(), nullptr, 1, (dir + "p.tif").c_str(), 0, 9,
                           nullptr),
            0);
  for (int i = 0; i < pages; ++i) {
    EXPECT_EQ(qelwvAppFileTiff((dir + "all.tif").c_str(), (dir + "p.tif").c_str()), 0);
  }
  return readFile(dir + "all.tif");
}

inline std::string jpeg() {
  const std::string dir = qeldftest::freshDir("fixture-jpeg");
  writeFile(dir + "p.bmp", bmp());
  EXPECT_EQ(bmp_to_jpeg((dir + "p.bmp").c_str(), (dir + "p.jpg").c_str(), 75), 0);
  return readFile(dir + "p.jpg");
}

inline const std::string kPdf = "%PDF-1.4\n% not rendered: stored as delivered\n%%EOF\n";

// Pages of a stored file, as the image library counts them.
inline int pagesOf(const std::string& path) {
  int n = 0;
  return qelwvGetPageNum(path.c_str(), &n) == 0 ? n : -1;
}

// The entries of a directory (names, sorted); a directory's entries get a trailing '/'.
inline std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    out.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A folder of the file cabinet with the usual test settings.
inline std::unique_ptr<QelwqFolderInfo> folderRecord(uint32_t number, const std::string& target) {
  auto r = std::make_unique<QelwqFolderInfo>(number);
  r->TargetDirectory = target;
  qeldf::setOwner(r->FolderDesc, target.data(), static_cast<int>(target.size()));
  const std::string name = "Inbox " + std::to_string(number);
  qeldf::setComment(r->FolderDesc, name.data(), static_cast<int>(name.size()));
  return r;
}

inline void writeFolder(const QelwqFolderInfo& r) { ASSERT_TRUE(qelwq::writeFolderKey(r)); }

inline void setTempDirectory(const std::string& dir) {
  QelwqCabinet& cab = qelwqCabinet();
  qelsys::MutexLock lock(cab.frame.mutex());
  cab.options.TempDirectory = dir;
}

// One block of a document: its format and its data (sent in two segments when longer than 1).
struct Block {
  uint32_t format;
  std::string data;
};

struct StoreResult {
  int rc = -1;
  int docId = 0;
};

// Drives a store through the bodies as qelDfStoreDoc, qelDfStoreDDD and qelDfStoreData do: a
// failing step ends with qelwqStoreAbort (the export releases the handle). abortAfter >= 0
// aborts after that many blocks.
inline StoreResult store(int folder, const std::vector<Block>& blocks, int mode = 1,
                         const std::string& owner = "owner", const std::string& comment = "comment",
                         int abortAfter = -1) {
  StoreResult r;
  QelwqCabinet& cab = qelwqCabinet();
  QelwqSCBStoreDoc b;
  r.rc = qelwqStoreDocBody(cab, b, folder, mode, owner.data(), static_cast<int>(owner.size()),
                           comment.data(), static_cast<int>(comment.size()));
  if (r.rc != 0) {
    qelwqStoreAbort(b);
    return r;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (abortAfter >= 0 && static_cast<int>(i) == abortAfter) {
      qelwqStoreAbort(b);
      r.rc = -2;
      return r;
    }
    qelwdDBD dbd{};
    dbd.DataFormatCode = blocks[i].format;
    r.rc = qelwqStoreDDDBody(b, dbd);
    if (r.rc != 0) break;
    const std::string& d = blocks[i].data;
    const size_t half = d.size() > 1 ? d.size() / 2 : d.size();
    const bool last = i + 1 == blocks.size();
    r.rc = qelwqStoreDataBody(cab, b, Flags{1, half == d.size(), last && half == d.size()},
                              d.data(), static_cast<int>(half), &r.docId);
    if (r.rc == 0 && half < d.size()) {
      r.rc = qelwqStoreDataBody(cab, b, Flags{0, 1, last ? 1u : 0u}, d.data() + half,
                                static_cast<int>(d.size() - half), &r.docId);
    }
    if (r.rc != 0) break;
  }
  qelwqStoreAbort(b);  // as the export's release does, after success too
  if (r.rc == QELDF_RC_FINISHED) r.rc = 0;
  return r;
}

// A clean registry and a started cabinet with the scratch's own temporary directory.
class CabinetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qelreg::Registry::machine().deleteTree(kQelwqFileCabinetKey);
    temp_ = qeldftest::freshDir("temp");
    target_ = qeldftest::freshDir("target");
  }
  void TearDown() override { qelwqCabinet().stop(); }
  // Writes the folders, then starts the cabinet (which loads them).
  void start(const std::vector<const QelwqFolderInfo*>& folders) {
    for (const QelwqFolderInfo* f : folders) writeFolder(*f);
    qelwqCabinet().stop();
    ASSERT_EQ(qelwqCabinet().start(), 0);
    setTempDirectory(temp_);
  }
  std::string temp_;
  std::string target_;
};

}  // namespace qelwqtest
