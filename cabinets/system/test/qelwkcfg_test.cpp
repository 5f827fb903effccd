// qelwkcfgtest.cpp - the model of dialog 300: the fields it opens with and the checks of OK.
#include <string>

#include "qeldfutil.h"
#include "qelwkcfg.h"
#include "qelwktxt.h"
#include "qelwktest.h"

namespace qelwktest {
namespace {

// Tests the model behind dialog 300 without opening a window. A test copies the options from
// index_, hands the model a pointer to the copy, takes the field texts from fields(), changes them
// and gives them back through accept(). The result is 0 or the number of the message to show, and
// only with 0 is the copy changed. A last test compares the operator texts in English and
// Japanese.
class SystemFolderConfig : public CabinetTest {
 protected:
  // Creates a directory under the install directory whose path is n bytes long.
  std::string directoryOfLength(std::size_t n) {
    // Adds a slash and at most 200 letters per round, which keeps each name under the usual
    // 255-byte limit. From 30 bytes to 260: 1 + 200 gives 231, then 1 + 28 gives 260. An install
    // path already longer than n comes back as it is, so the caller checks the length.
    std::string p = install_;
    while (p.size() < n) p += "/" + std::string(std::min<std::size_t>(n - p.size() - 1, 200), 'd');
    fs::create_directories(p);
    return p;
  }
};

TEST_F(SystemFolderConfig, OpensWithTheSystemFolder) {
  // A copy, so nothing done here reaches the index. The model works on it through a pointer, so it
  // must outlive the model.
  qelwk::QelwkOptions o = index_.options();
  qelwk::SystemFolderConfig model(&o);
  const qelwk::ConfigFields f = model.fields();
  EXPECT_EQ(f.folderId, "30000");
  EXPECT_EQ(f.directory, install_ + "/DorAre/sys");
  EXPECT_EQ(f.owner, "Pellum");
  EXPECT_EQ(f.comment, "System Folder");
}

TEST_F(SystemFolderConfig, OkChecksTheNumberThenTheDirectory) {
  const std::string dir = install_ + "/DorAre/errdoc";
  const std::string file = install_ + "/plain";
  { std::ofstream(file) << "x"; }
  const std::string longest = directoryOfLength(qelwk::kDirectoryMaxBytes);
  ASSERT_EQ(longest.size(), 260u);
  // This directory exists but its path has 262 bytes, so only the length can be the reason to
  // refuse it.
  fs::create_directory(longest + "/x");
  // message is what accept must return: 0 for accepted, 101 for the number, 102 for the directory.
  // "030000" has the right value but six characters, and the path with "y" added would pass if it
  // were cut to 260 bytes.
  struct Case {
    const char* name;
    std::string folderId, directory;
    int message;
  } cases[] = {
      {"accepted", "30000", dir, 0},
      {"not a number", "3a000", dir, 101},
      {"empty number", "", dir, 101},
      {"signed", "-3000", dir, 101},
      {"longer than the field", "030000", dir, 101},
      {"another folder's number", "30001", dir, 101},
      {"number wins over the directory", "x", "/nonexistent", 101},
      {"directory missing", "30000", install_ + "/nonexistent", 102},
      {"directory empty", "30000", "", 102},
      {"a file, not a directory", "30000", file, 102},
      {"relative, though it exists from here", "30000", ".", 102},
      {"directory of the longest length", "30000", longest, 0},
      {"longer, the first 260 bytes a directory", "30000", longest + "y", 102},
      {"existing, but too long", "30000", longest + "/x", 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelwk::QelwkOptions o = index_.options();
    const qelwk::QelwkOptions before = o;
    qelwk::SystemFolderConfig model(&o);
    qelwk::ConfigFields f = model.fields();
    f.folderId = c.folderId;
    f.directory = c.directory;
    f.comment = "changed";
    EXPECT_EQ(model.accept(f), c.message);
    if (c.message != 0) {
      // Compares the whole description byte by byte: the changed comment must not have been
      // written before the checks refused the rest.
      EXPECT_EQ(std::memcmp(&o.folder[0], &before.folder[0], sizeof o.folder[0]), 0);
      EXPECT_EQ(o.directory[0], before.directory[0]);
    } else {
      EXPECT_EQ(o.directory[0], c.directory);
      EXPECT_EQ(qeldf::comment(o.folder[0]), "changed");
    }
  }
}

TEST_F(SystemFolderConfig, AcceptedTextsAreCutToTheFieldAndStamped) {
  // Fixes the time at 2 January 2026, 03:04:05 local time: tm_year counts from 1900 and tm_mon
  // from 0. The stamp must then read 20260102030405.
  qeldf::setClock([]() -> std::time_t {
    std::tm tm{};
    tm.tm_year = 126, tm.tm_mon = 0, tm.tm_mday = 2, tm.tm_hour = 3, tm.tm_min = 4,
    tm.tm_sec = 5, tm.tm_isdst = -1;
    return std::mktime(&tm);
  });
  qelwk::QelwkOptions o = index_.options();
  // Set to nonzero values so that the zeros at the end prove accept cleared them.
  o.folder[0].Reserved1 = 7;
  o.folder[0].Reserved2 = 8;
  qelwk::SystemFolderConfig model(&o);
  qelwk::ConfigFields f = model.fields();
  // 1023 ASCII bytes and a 3-byte character: the character does not fit and is left out.
  f.owner = std::string(1023, 'o') + "\xE3\x81\x82";
  // Fills the field to its last byte, so its length has to come from FolderCommentLen.
  f.comment = std::string(1024, 'c');
  EXPECT_EQ(model.accept(f), 0);
  // Put back before the checks, so later tests do not run on the fixed time.
  qeldf::setClock(nullptr);
  EXPECT_EQ(qeldf::owner(o.folder[0]), std::string(1023, 'o'));
  EXPECT_EQ(+o.folder[0].FolderCommentLen, 1024);
  EXPECT_EQ(qeldf::readTime(o.folder[0].FolderCreateDateTime), "20260102030405");
  EXPECT_EQ(+o.folder[0].Reserved1, 0u);
  EXPECT_EQ(+o.folder[0].Reserved2, 0u);
}

}  // namespace
}  // namespace qelwktest

namespace qelwktest {
namespace {

// Every text an operator can meet has its own wording in both languages.
TEST(SystemCabinetTexts, EveryOperatorTextExistsInBothLanguages) {
  const int ids[] = {qelwk::kStrInputError, qelwk::kStrBadFolderId, qelwk::kStrBadDirectory,
                     qelwk::kStrModuleTitle, qelwk::kStrRegistryWriteFailed,
                     qelwk::kStrNotParked, qelwk::kStrParkedWithoutRecord,
                     qelwk::kStrDialogTitle};
  for (int id : ids) {
    SCOPED_TRACE(id);
    setenv("LC_ALL", "C", 1);
    // Copied into a string of its own before the language changes.
    const std::string english = qelwk::strings().text(id);
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    const std::string japanese = qelwk::strings().text(id);
    unsetenv("LC_ALL");
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(japanese.empty());
    // Also catches an entry that merely falls back to the other language's text.
    EXPECT_NE(english, japanese);
  }
}

}  // namespace
}  // namespace qelwktest
