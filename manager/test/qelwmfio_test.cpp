// The registration page's model over a real cabinet list: Add with every refusal (each says
// why and writes nothing), describe, Save of a comment keeping the folder-creation flag,
// Modify and Delete reaching the cabinet, the system cabinet protected, and Reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qeldftest.h"
#include "qelreg.h"
#include "qelwfiol.h"
#include "qelwmfio.h"

namespace {

constexpr const char* kTestKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Test Cabinet";

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

uint32_t dword(const char* name) {
  uint32_t v = 0;
  reg().getDword(kTestKey, name, &v);
  return v;
}

size_t registrations() {
  std::vector<std::string> keys;
  reg().subkeys(kQelwfListKey, &keys);
  return keys.size();
}

class RegistrationPage : public ::testing::Test {
 protected:
  void SetUp() override {
    reg().deleteTree(kQelwfListKey);
    reg().deleteTree(kTestKey);
    ASSERT_EQ(list.addFio(QELWK_SO, ""), 1u);
    ASSERT_EQ(page.add(QELWM_TCAB, &test), 0);
    ASSERT_EQ(test, 2u);
  }
  QelwfFioList list{std::filesystem::path(QELWK_SO).parent_path().string()};
  QelwmFioPage page{&list};
  uint32_t test = 0;
};

}  // namespace

TEST_F(RegistrationPage, AddRefusesWithItsReasonAndWritesNothing) {
  const std::string dir = qeldftest::freshDir("add");
  std::ofstream(dir + "text.so") << "not a library";
  std::ofstream(dir + "cabinet.txt") << "x";
  const std::string secondSystem = dir + "second.so";
  std::filesystem::copy_file(QELWK_SO, secondSystem);
  struct Case {
    std::string path;
    int message;
  };
  const Case cases[] = {
      {dir + "cabinet.txt", 337},     {dir + "noextension", 337},
      {QELWM_TCAB, 336},              {dir + "text.so", 7002},
      {dir + "missing.so", 7002},     {QELWF_NOSTORE, 7003},
      {secondSystem, 7004},
  };
  for (const Case& c : cases) {
    uint32_t key = 99;
    EXPECT_EQ(page.add(c.path, &key), c.message) << c.path;
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(registrations(), 2u) << c.path;
    EXPECT_EQ(list.count(), 2u);
  }
  // The extension is compared without regard to case.
  const std::string upper = dir + "COPY.SO";
  std::filesystem::copy_file(QELWM_TCAB, upper);
  uint32_t key = 0;
  EXPECT_EQ(page.add(upper, &key), 0);
  EXPECT_EQ(key, 3u);
  EXPECT_EQ(page.select(key).title, "Test Cabinet");
}

TEST_F(RegistrationPage, DescribeAndSaveOfACommentKeepTheFolderCreationFlag) {
  // Right after Add (dialog 2003 cancelled): empty comment, no flag.
  EXPECT_EQ(page.comment(test), "");
  EXPECT_FALSE(page.folderCreation(test));
  ASSERT_EQ(page.describe(test, "scans", true), 0);
  ASSERT_EQ(page.saveComment(test, "front office scans"), 0);
  QelwfFioList reloaded;
  ASSERT_EQ(reloaded.initList(), 0);
  ASSERT_NE(reloaded.findFio(test), nullptr);
  EXPECT_EQ(reloaded.findFio(test)->fioDesc, "front office scans");
  EXPECT_EQ(reloaded.findFio(test)->folderCreation, 1);
  // A comment longer than 255 bytes is cut at a character boundary.
  std::string kana;
  for (int i = 0; i < 90; ++i) kana += "\xe3\x81\x82";
  ASSERT_EQ(page.saveComment(test, kana), 0);
  EXPECT_EQ(page.comment(test), kana.substr(0, 255));
}

TEST_F(RegistrationPage, SelectionModifyAndDeleteReachTheCabinet) {
  const QelwmFioSelection s = page.select(test);
  EXPECT_EQ(s.title, "Test Cabinet");
  EXPECT_EQ(s.path, QELWM_TCAB);
  EXPECT_TRUE(s.canDelete);
  EXPECT_TRUE(s.canModify);
  EXPECT_TRUE(page.offersRegisterFolders(test));
  EXPECT_FALSE(page.select(0).canModify);

  EXPECT_EQ(page.configure(test, 0), 0);
  EXPECT_EQ(dword("ConfigCalls"), 1u);

  EXPECT_EQ(page.deleteQuestion(test), "Delete \"Test Cabinet\"\nOK?");
  reg().setString(std::string(kTestKey) + "\\Folders", "5", "Inbox");
  ASSERT_EQ(page.remove(test), 0);
  EXPECT_EQ(dword("DeleteCalls"), 1u);
  EXPECT_NE(reg().openKey(std::string(kTestKey) + "\\Folders"), qelreg::kOk);
  EXPECT_EQ(list.findFio(test), nullptr);
  EXPECT_EQ(registrations(), 1u);
  EXPECT_EQ(page.lines().size(), 1u);
}

TEST_F(RegistrationPage, TheSystemCabinetCanNeverBeDeletedAndResetKeepsItAsOne) {
  EXPECT_FALSE(page.select(1).canDelete);
  EXPECT_TRUE(page.select(1).canModify);
  EXPECT_FALSE(page.offersRegisterFolders(1));
  EXPECT_EQ(page.remove(1), QELWM_TXT_SYSTEM_KEPT);
  ASSERT_NE(list.findFio(1), nullptr);
  EXPECT_EQ(registrations(), 2u);

  // Reset from the installed directory: the system cabinet is 1 again, the test cabinet gone.
  ASSERT_EQ(page.reset(), 0);
  ASSERT_NE(list.findFio(1), nullptr);
  EXPECT_EQ(list.findFio(1)->dllPath, std::string(QELWK_SO));
  for (const QelwmFioLine& l : page.lines()) EXPECT_NE(l.title, "Test Cabinet");

  // A directory without a system cabinet changes nothing.
  QelwfFioList elsewhere(qeldftest::freshDir("empty"));
  ASSERT_EQ(elsewhere.initList(), 0);
  const size_t before = elsewhere.count();
  QelwmFioPage other(&elsewhere);
  EXPECT_EQ(other.reset(), QELWM_TXT_NO_INSTALLED_SET);
  EXPECT_EQ(elsewhere.count(), before);
  EXPECT_NE(elsewhere.findFio(1), nullptr);
}
