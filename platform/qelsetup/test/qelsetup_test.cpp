#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qelsetup.h"

namespace fs = std::filesystem;

namespace {

struct SetupTest : ::testing::Test {
  // Each test gets its own directory and registry file.
  static fs::path testDir() {
    return fs::path(std::getenv("QEL_TEST_TMP")) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  fs::path tmp = (fs::create_directories(testDir()), testDir());
  qelreg::Registry reg{(tmp / "registry.db").string()};
};

TEST_F(SetupTest, FreshMachineGetsPathAndFolderDirectories) {
  qelsetup::Options opt{(tmp / "inst/").string(), ""};
  qelsetup::Report rep;
  std::string why;
  ASSERT_EQ(qelsetup::run(reg, opt, &rep, &why), 0) << why;
  EXPECT_TRUE(rep.pathWritten);
  std::string path;
  ASSERT_EQ(reg.getString(qelsetup::kProductKey, "Path", &path), qelreg::kOk);
  EXPECT_EQ(path, (tmp / "inst").string());  // stored without a trailing separator
  for (const char* sub : {"DorAre/sys", "DorAre/errdoc", "DorAre/errmsg"}) {
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "inst" / sub).c_str(), &st), 0) << sub;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
  }
}

TEST_F(SetupTest, OperatorPathIsKeptAndRunIsRepeatable) {
  ASSERT_EQ(reg.setString(qelsetup::kProductKey, "Path", (tmp / "mine").string()), qelreg::kOk);
  qelsetup::Report rep;
  std::string why;
  ASSERT_EQ(qelsetup::run(reg, {(tmp / "other").string(), ""}, &rep, &why), 0) << why;
  EXPECT_FALSE(rep.pathWritten);
  EXPECT_EQ(rep.path, (tmp / "mine").string());
  EXPECT_TRUE(fs::is_directory(tmp / "mine/DorAre/errmsg"));
  EXPECT_FALSE(fs::exists(tmp / "other"));
  qelsetup::Report again;
  ASSERT_EQ(qelsetup::run(reg, {}, &again, &why), 0) << why;
  EXPECT_TRUE(again.created.empty());
}

TEST_F(SetupTest, RelativePathOrFileInTheWayFails) {
  qelsetup::Report rep;
  std::string why;
  EXPECT_NE(qelsetup::run(reg, {"relative/dir", ""}, &rep, &why), 0);
  std::string p;
  EXPECT_EQ(reg.getString(qelsetup::kProductKey, "Path", &p), qelreg::kNotFound);

  fs::create_directories(tmp / "blocked");
  std::FILE* f = std::fopen((tmp / "blocked/DorAre").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_NE(qelsetup::run(reg, {(tmp / "blocked").string(), ""}, &rep, &why), 0);
  EXPECT_FALSE(why.empty());
}

}  // namespace

#ifdef QEL_TEST_CABINET_DIR
#include "qelwfiol.h"

namespace {

// The cabinet list lives in the machine registry (QEL_REGISTRY of this test run).
TEST(SetupCabinets, FreshListGetsTheInstalledCabinetsAndAnArrangedListIsKept) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  fs::path tmp = fs::path(std::getenv("QEL_TEST_TMP")) / "cabinets";
  qelsetup::Options opt{tmp.string(), QEL_TEST_CABINET_DIR};
  qelsetup::Report rep;
  std::string why;
  ASSERT_EQ(qelsetup::run(reg, opt, &rep, &why), 0) << why;
  ASSERT_EQ(rep.registered.size(), 1u);
  EXPECT_EQ(rep.registered[0], std::string(QEL_TEST_CABINET_DIR) + "/qelwq.so");
  std::string dir;
  ASSERT_EQ(reg.getString(kQelwfListKey, "CabinetDirectory", &dir), qelreg::kOk);
  EXPECT_EQ(dir, QEL_TEST_CABINET_DIR);
  {
    QelwfFioList list;
    ASSERT_EQ(list.initList(), QELWF_RC_OK);
    ASSERT_EQ(list.count(), 1u);
    // The operator changes the registration; a second set-up leaves the list as arranged.
    QelwfFioInfo* e = list.nextFio(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->skipEntry, 0);
    ASSERT_EQ(list.changeFioDesc(e->FioId, "mine", 0), QELWF_RC_OK);
  }
  qelsetup::Report again;
  ASSERT_EQ(qelsetup::run(reg, opt, &again, &why), 0) << why;
  EXPECT_TRUE(again.registered.empty());
  QelwfFioList list;
  ASSERT_EQ(list.initList(), QELWF_RC_OK);
  ASSERT_EQ(list.count(), 1u);
  EXPECT_STREQ(list.nextFio(0)->fioDesc.c_str(), "mine");
}

}  // namespace
#endif
