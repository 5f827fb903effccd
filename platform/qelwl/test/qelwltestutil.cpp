// qelwltestutil.cpp - helpers of the tracing tests.
#include "qelwltestutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qelwltest {

// Gives a running test its own scratch directory and reads files back as raw bytes or lines.
// readLines builds on readFile, while validUtf8 checks a string already in memory. The base
// directory is the only shared state: the first testDirectory call picks it and the process keeps
// it.
const char* const kStampPattern =
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] L\d+ )";

std::string testDirectory() {
  static std::string base = [] {
    const char* tmp = getenv("QEL_TEST_TMP");
    if (tmp != nullptr && tmp[0] != '\0') return std::string(tmp);
    char pattern[] = "/tmp/qelwl-test-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                     : std::string("none");
  // Parameterized tests have slashes in their names; Suite/0.Case/1 becomes Suite_0.Case_1, a
  // single path component.
  for (char& c : name)
    if (c == '/') c = '_';
  std::string dir = base + "/" + name;
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> readLines(const std::string& path, bool* wholeLines) {
  std::string all = readFile(path);
  if (wholeLines != nullptr) *wholeLines = all.empty() || all.back() == '\n';
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\nb" gives a and b, and "a\n" gives only a, because start then equals the size. An empty
  // file gives no lines and counts as whole.
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool validUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: 0xE2 gives 3, so two 10xxxxxx bytes must follow, while a
    // stray 0x82 gives 0 and fails.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace qelwltest
