// Tests of the numbered files and the directory helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qelsysfile.h"

namespace fs = std::filesystem;

namespace {

// A fresh, empty directory below the test's scratch directory, with a trailing '/'.
std::string freshDir(const std::string& name) {
  const char* scratch = std::getenv("QEL_TEST_TMP");
  const std::string dir =
      (scratch != nullptr ? std::string(scratch) : fs::temp_directory_path().string()) + "/" +
      name;
  // Leftovers of an earlier run go first, because a numbered file still lying here would shift the
  // numbers the tests expect.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir + "/";
}

// Each row makes at most one file, asks for a numbered one and checks its name, number, mode and
// open descriptor. The second part puts a dangling link on the first name: the call has to move on
// to 0001 and must not create the link's target.
TEST(NumberedFile, LowestFreeNumberWinsInEitherFormAndADanglingLinkHoldsItsName) {
  struct Case {
    qelsys::NumberedName name;
    const char* taken;     // made before the call
    const char* expected;  // the file the call creates
    int number;
  };
  // The second field is the least number of digits: 4 gives QEL0001, 0 gives T2 without padding,
  // and 10000 simply grows to five digits. The last two fields are the first and last number
  // allowed, so the third row starts at 9998, finds it taken and gets 9999.
  const Case cases[] = {
      {{"QEL", 4, "TIF", 0, 9999}, "QEL0000.TIF", "QEL0001.TIF", 1},
      {{"T", 0, "TMP", 1, 9999}, "T1.TMP", "T2.TMP", 2},
      {{"QEL", 4, "TIF", 9998, 10001}, "QEL9998.TIF", "QEL9999.TIF", 9999},
      {{"QEL", 4, "TIF", 10000, 10001}, "", "QEL10000.TIF", 10000},
  };
  for (const Case& c : cases) {
    const std::string dir = freshDir("forms");
    // The temporary stream closes at the end of the statement and leaves an empty file. The row
    // with no taken name skips this, as its path would be the directory itself.
    if (c.taken[0] != '\0') std::ofstream(dir + c.taken);
    int fd = -1;
    int number = 0;
    std::string path;
    ASSERT_EQ(qelsys::createNumberedFile(dir, c.name, &fd, &path, &number),
              qelsys::CreateResult::Created)
        << c.expected;
    EXPECT_EQ(path, dir + c.expected);
    EXPECT_EQ(number, c.number);
    struct stat st{};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(write(fd, "x", 1), 1);  // open for writing
    close(fd);
  }

  const std::string dir = freshDir("link");
  fs::create_symlink(dir + "elsewhere", dir + "QEL0000.DAT");
  int fd = -1;
  std::string path;
  ASSERT_EQ(qelsys::createNumberedFile(dir, {"QEL", 4, "DAT", 0, 9999}, &fd, &path),
            qelsys::CreateResult::Created);
  EXPECT_EQ(path, dir + "QEL0001.DAT");
  // exists() follows links, so this is false only as long as nothing was created through the link.
  EXPECT_FALSE(fs::exists(dir + "elsewhere"));
  close(fd);
}

// AllTaken means that the range holds no free number, Refused that the directory does not accept
// the file, and TooLong that the path exceeds the system's limit. Callers can tell a full range
// from a directory they cannot use.
TEST(NumberedFile, FailuresSayWhy) {
  const std::string dir = freshDir("full");
  for (int n = 1; n <= 3; ++n) std::ofstream(dir + "T" + std::to_string(n) + ".TMP");
  int fd = -1;
  std::string path;
  EXPECT_EQ(qelsys::createNumberedFile(dir, {"T", 0, "TMP", 1, 3}, &fd, &path),
            qelsys::CreateResult::AllTaken);
  // The last number may be the largest int: the search ends there, it never wraps.
  std::ofstream(dir + "T2147483647.TMP");
  EXPECT_EQ(qelsys::createNumberedFile(dir, {"T", 0, "TMP", 2147483647, 2147483647}, &fd, &path),
            qelsys::CreateResult::AllTaken);
  // A first number above the last is an empty range: it counts as all taken although T4.TMP and
  // T5.TMP are both free.
  EXPECT_EQ(qelsys::createNumberedFile(dir, {"T", 0, "TMP", 5, 4}, &fd, &path),
            qelsys::CreateResult::AllTaken);
  EXPECT_EQ(qelsys::createNumberedFile(dir + "missing/", {"T", 0, "TMP", 1, 3}, &fd, &path),
            qelsys::CreateResult::Refused);
  // 5000 characters are more than the 4096 bytes Linux allows for a path.
  EXPECT_EQ(qelsys::createNumberedFile("/" + std::string(5000, 'd') + "/",
                                       {"T", 0, "TMP", 1, 3}, &fd, &path),
            qelsys::CreateResult::TooLong);
}

TEST(NumberedFile, FirstFreeNumberIsFoundByOneListing) {
  const std::string dir = freshDir("listing");
  // Only 0000, 0001, 0003 and 10000 have the exact four-digit TIF form, so 2 is the first gap. The
  // other names try to fill that gap or confuse the listing: another extension, a fifth digit that
  // the number does not need, a letter before the prefix, and too few digits.
  for (const char* n : {"QEL0000.TIF", "QEL0001.TIF", "QEL0003.TIF", "QEL0002.JPG", "QEL00002.TIF",
                        "XQEL0002.TIF", "QEL12.TIF", "QEL10000.TIF"})
    std::ofstream(dir + n);
  const qelsys::NumberedName tif{"QEL", 4, "TIF", 0, 2147483647};
  EXPECT_EQ(qelsys::firstFreeNumber(dir, tif), 2);
  // The only JPG is number 2, so the search for that extension starts and ends at 0.
  EXPECT_EQ(qelsys::firstFreeNumber(dir, {"QEL", 4, "JPG", 0, 2147483647}), 0);
  EXPECT_EQ(qelsys::firstFreeNumber(dir, {"QEL", 4, "TIF", 0, 1}), 2);  // all taken: last + 1
  // A directory that cannot be listed gives -1, which no valid number can be mistaken for.
  EXPECT_EQ(qelsys::firstFreeNumber(dir + "missing/", tif), -1);
}

TEST(Directories, AbsoluteFormsAndTheTemporaryDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  // An accepted name comes back with exactly one trailing slash, and a relative one is joined to
  // the current directory. The empty name and a name with a NUL inside are refused; the explicit
  // length 3 keeps that NUL in the string, which would otherwise end after 'a'.
  const Case cases[] = {
      {"/srv/a", true, "/srv/a/"},
      {"/srv/a/", true, "/srv/a/"},
      {"rel", true, std::string(cwd) + "/rel/"},
      {"", false, ""},
      {std::string("a\0b", 3), false, ""},
  };
  for (const Case& c : cases) {
    // The marker shows that a refused name leaves the caller's string as it was.
    std::string out = "untouched";
    EXPECT_EQ(qelsys::absoluteDirectory(c.in, &out), c.ok) << c.in;
    EXPECT_EQ(out, c.ok ? c.out : "untouched") << c.in;
  }

  // TMPDIR counts only when it is absolute; otherwise /tmp/ is used. The variable belongs to the
  // whole process and ends up unset, so later tests in the same run do not see the value it had
  // before.
  ASSERT_EQ(setenv("TMPDIR", "/var/tmp", 1), 0);
  EXPECT_EQ(qelsys::tempDirectory(), "/var/tmp/");
  ASSERT_EQ(setenv("TMPDIR", "relative", 1), 0);
  EXPECT_EQ(qelsys::tempDirectory(), "/tmp/");
  ASSERT_EQ(unsetenv("TMPDIR"), 0);
  EXPECT_EQ(qelsys::tempDirectory(), "/tmp/");
}

// A file is placed under a new name and never over an existing one, on the same file system
// and, by an exclusive copy, onto another one (/dev/shm is a tmpfs where it exists).
TEST(Place, NeverReplacesANameAndCrossesFileSystems) {
  const std::string base = std::string(std::getenv("QEL_TEST_TMP") ? std::getenv("QEL_TEST_TMP") : "/tmp") + "/place/";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  auto make = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  make(base + "a", "new");
  make(base + "taken", "old");
  // A refused placement has to leave both files as they were, so both contents are read back.
  EXPECT_EQ(qelsys::placeNoReplace(base + "a", base + "taken"), qelsys::PlaceResult::Exists);
  EXPECT_EQ(read(base + "taken"), "old");
  EXPECT_EQ(read(base + "a"), "new");
  std::filesystem::create_directory(base + "dir");
  // A directory in the way holds its name just as a file does.
  EXPECT_EQ(qelsys::placeNoReplace(base + "a", base + "dir"), qelsys::PlaceResult::Exists);
  // Success is a move: the content is at the new name and the old name is gone.
  EXPECT_EQ(qelsys::placeNoReplace(base + "a", base + "b"), qelsys::PlaceResult::Placed);
  EXPECT_FALSE(std::filesystem::exists(base + "a"));
  EXPECT_EQ(read(base + "b"), "new");
  EXPECT_TRUE(qelsys::syncPath(base + "b"));
  EXPECT_TRUE(qelsys::syncPath(base));
  EXPECT_EQ(qelsys::placeNoReplace(base + "none", base + "c"), qelsys::PlaceResult::Failed);

  // The skip ends the test here; the checks above have already run and still count when they fail.
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // /dev/shm is shared by the whole machine, so the process number keeps parallel runs from using
  // the same file.
  const std::string other = "/dev/shm/qelsys-place-" + std::to_string(getpid());
  make(other, "across");
  // A new file under the usual umask of 022 would get 0644, so 0640 at the end shows that the copy
  // carried the mode over.
  ASSERT_EQ(chmod(other.c_str(), 0640), 0);
  // The rule against replacing also holds where a rename is impossible, and the source must
  // survive the refusal.
  EXPECT_EQ(qelsys::placeNoReplace(other, base + "taken"), qelsys::PlaceResult::Exists);
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(qelsys::placeNoReplace(other, base + "c"), qelsys::PlaceResult::Placed);
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(read(base + "c"), "across");
  struct stat st {};
  ASSERT_EQ(stat((base + "c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // as a rename keeps it
}

}  // namespace
