// Tests of the file cabinet's names: the cleaning of sender and operator texts, the four
// formats with their limits, the "name.*" check without case, and joined paths.
#include "qelwqnam.h"

#include <iterator>

#include "qelwqtest.h"

namespace {

using namespace qelwqtest;

TEST(FileCabinetNames, SenderTextsAreMadeSafe) {
  std::string japanese;
  for (int i = 0; i < 100; ++i) japanese += "文書";  // 600 bytes of 3-byte characters
  struct Case {
    const char* what;
    std::string in;
    size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"blanks trimmed", "  a b  ", 100, "a b"},
      {"separators", "a/b\\c", 100, "a_b_c"},
      {"reserved characters", "\"x:<y>*?|\"", 100, "_x__y_____"},
      {"dot names stay inside", "..", 100, ".."},
      {"path climb", "../x", 100, ".._x"},
      {"control characters and NUL", std::string("a\tb\nc\0d\x7f", 8), 100, "a_b_c_d_"},
      {"leading dash", "-rf", 100, "_rf"},
      {"invalid UTF-8", "a\xff\xc3(b\xe6\x96", 100, "a__(b__"},
      {"overlong form", "\xc0\xaf", 100, "__"},
      {"multi-byte kept whole", "日本", 100, "日本"},
      {"cut on a character boundary", "日本語", 7, "日本"},
      {"a long Japanese comment", japanese, 247, japanese.substr(0, 246)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelwq::cleanNameText(c.in, c.max), c.out) << c.what;
  }
}

TEST(FileCabinetNames, FormatsAndTheirLimits) {
  const std::time_t t = 1700000000;
  char stamp[QELDF_TIME_SIZE];
  qeldf::formatTime(t, stamp);
  const std::string time(stamp, sizeof stamp);
  std::string longComment;
  for (int i = 0; i < 200; ++i) longComment += "日";
  struct Case {
    int format;
    const char* user;
    std::string comment;
    size_t longest;
    std::string name;
  };
  const Case cases[] = {
      {0, "", "c", 255, "00000042"},
      {1, "", "c", 255, time},
      {2, "us/r", "c", 255, "us_r00000042"},
      {3, "", "  a/b  ", 255, "a_b00000042"},
      {3, "", "", 255, "00000042"},
      {100, "", "c", 255, "00000042"},
      {0, "", "c", 7, ""},  // no room for the digits
      {9, "", "c", 255, ""},  // not a format
      // The text part is cut to longest - 8 bytes on a character boundary: 243 bytes hold 81
      // whole three-byte characters.
      {3, "", longComment, 251, longComment.substr(0, 243) + "00000042"},
      {3, "", longComment, 250, longComment.substr(0, 240) + "00000042"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelwq::makeFileName(c.format, 42, c.user, c.comment, t, c.longest), c.name)
        << c.format << " " << c.longest;
  }

  // The longest name keeps NAME_MAX and PATH_MAX with the extension.
  EXPECT_EQ(qelwq::longestName("/srv/", "TIF"), 251u);
  EXPECT_EQ(qelwq::longestName(std::string(4090, 'd'), "TIF"), 0u);
}

TEST(FileCabinetNames, NameCheckMatchesEveryExtensionABareNameAndADirectoryWithoutCase) {
  const std::string dir = qeldftest::freshDir("names");
  writeFile(dir + "00000005.tif", "");
  writeFile(dir + "00000007", "");
  fs::create_directory(dir + "00000008");
  writeFile(dir + "9.Dsc", "");
  writeFile(dir + "a.b00000010.PDF", "");
  struct Case {
    std::string name;
    uint32_t n;
    bool free;
  };
  const Case cases[] = {
      {"00000005", 5, false}, {"00000005", 0, false}, {"0000000", 0, true},
      {"00000007", 7, false}, {"00000008", 8, false}, {"00000009", 9, false},
      {"00000009", 0, true},  {"A.B00000010", 10, false}, {"a", 0, false} /* "a.*" */, {"b", 0, true},
      {"00000006", 6, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelwq::isNameFree(dir, c.name, c.n), c.free) << c.name << " " << c.n;
  }
  // The same answers from one DirectoryNames, whether a question is answered by a pass over
  // the directory (before the first taken name) or from the names kept after it.
  for (size_t from = 0; from < std::size(cases); ++from) {
    qelwq::DirectoryNames names;
    names.load(dir);
    for (size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[(from + k) % std::size(cases)];
      EXPECT_EQ(names.isFree(c.name, c.n), c.free) << c.name << " " << c.n << " from " << from;
    }
  }
  EXPECT_TRUE(qelwq::isNameFree(dir + "missing", "x", 1));
  EXPECT_EQ(qelwq::joinPath("/a", "b", "TIF"), "/a/b.TIF");
  EXPECT_EQ(qelwq::joinPath("/a/", "b", ""), "/a/b");
}

}  // namespace
