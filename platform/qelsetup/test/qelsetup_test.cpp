/*
 * Exercises run, applyDefaults and defaultDataPath against real registry files and directories,
 * not mocks. The SetupTest cases each work in a directory of their own below QEL_TEST_TMP, which
 * must be set. The cabinet cases are built only when QEL_TEST_CABINET_DIR is defined; they share
 * the machine registry, so what one leaves there the next one sees. Many cases run the set-up
 * twice or over values placed beforehand, since keeping what exists is the main rule under test.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qelsetup.h"
#include "qelsyssec.h"

namespace fs = std::filesystem;

namespace {

struct SetupTest : ::testing::Test {
  // Each test gets its own directory and registry file.
  static fs::path testDir() {
    // The running test's name makes the directory unique. The fixture is constructed while its
    // test is current, so current_test_info() is not null here.
    return fs::path(std::getenv("QEL_TEST_TMP")) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // The comma operator creates the directory before its path is stored. tmp must stay declared
  // above reg, because members are initialised in that order and the registry file lies inside it.
  fs::path tmp = (fs::create_directories(testDir()), testDir());
  qelreg::Registry reg{(tmp / "registry.db").string()};
};

TEST_F(SetupTest, FreshMachineGetsPathAndFolderDirectories) {
  // The trailing '/' is deliberate: run has to strip it before it stores the Path.
  qelsetup::Options opt{(tmp / "inst/").string(), "", ""};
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
    // Compares the exact permission bits, so access for group or others would fail the test.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
  }
}

TEST_F(SetupTest, InstalledDefaultsNeverOverwriteAnOperatorsValue) {
  const std::string dm = std::string(qelsetup::kProductKey) + "\\Document Manager";
  ASSERT_EQ(reg.setDword(dm, "AutoStart", 0), qelreg::kOk);      // the operator turned it off
  ASSERT_EQ(reg.setDword(dm, "FUName", 7), qelreg::kOk);         // even of another type
  // The defaults come from the file the build names in QEL_TEST_DEFAULTS; the names and values
  // expected below, such as 600 for IdleTimeMax, must match it.
  qelsetup::Options opt{(tmp / "inst").string(), "", QEL_TEST_DEFAULTS};
  qelsetup::Report rep;
  std::string why;
  ASSERT_EQ(qelsetup::run(reg, opt, &rep, &why), 0) << why;
  // Starts at 9 so that a read which sets nothing cannot pass for the expected 0.
  uint32_t v = 9;
  EXPECT_EQ(reg.getDword(dm, "AutoStart", &v), qelreg::kOk);
  EXPECT_EQ(v, 0u);
  // Reading it as a dword still works, so the number was not replaced by a default of another
  // type.
  EXPECT_EQ(reg.getDword(dm, "FUName", &v), qelreg::kOk);
  EXPECT_EQ(reg.getDword(dm, "IdleTimeMax", &v), qelreg::kOk);
  EXPECT_EQ(v, 600u);
  std::string stored, plain;
  ASSERT_EQ(reg.getString(dm, "Password", &stored), qelreg::kOk);
  EXPECT_EQ(stored.find("zidirura"), std::string::npos);  // never in the clear
  // Uses the same key path as applyDefaults, derived from this registry, to show that the stored
  // text can be turned back.
  EXPECT_EQ(qelsys::revealSecret(qelsys::secretKeyPath(reg.path()), stored, &plain),
            qelsys::SecretResult::Ok);
  EXPECT_EQ(plain, "zidirura");
  // A second run writes nothing, and the protected value stays as it was.
  qelsetup::Report again;
  ASSERT_EQ(qelsetup::run(reg, opt, &again, &why), 0) << why;
  EXPECT_TRUE(again.defaults.empty());
  std::string after;
  ASSERT_EQ(reg.getString(dm, "Password", &after), qelreg::kOk);
  EXPECT_EQ(after, stored);
  // The set-up creates no session-layer account.
  std::vector<std::string> keys;
  reg.subkeys(std::string(qelsetup::kProductKey) + "\\Salutation Manager", &keys);
  for (const auto& k : keys) EXPECT_NE(k, "Accounts");

  const struct {
    // In order: a negative number, UINT32_MAX plus one, an unknown type, two fields instead of
    // four, and an empty value name. X must not exist under this key, since applyDefaults skips an
    // existing value before it looks at the number.
    const char* line;
  } bad[] = {{"Document Manager|X|dword|-1"}, {"Document Manager|X|dword|4294967296"},
             {"Document Manager|X|float|1"}, {"Document Manager|X"}, {"Document Manager||sz|a"}};
  for (const auto& b : bad) {
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // read. The comment and the blank line are counted too, which puts the bad line at number 3.
    std::ofstream(tmp / "bad.txt") << "# comment\n\n" << b.line << "\n";
    qelsetup::Report r;
    EXPECT_NE(qelsetup::applyDefaults(reg, (tmp / "bad.txt").string(), &r, &why), 0) << b.line;
    EXPECT_NE(why.find("bad.txt:3"), std::string::npos) << why;
  }
  qelsetup::Report r;
  EXPECT_NE(qelsetup::applyDefaults(reg, (tmp / "missing.txt").string(), &r, &why), 0);
}

TEST_F(SetupTest, OperatorPathIsKeptAndRunIsRepeatable) {
  ASSERT_EQ(reg.setString(qelsetup::kProductKey, "Path", (tmp / "mine").string()), qelreg::kOk);
  qelsetup::Report rep;
  std::string why;
  // The other directory is offered only to show that it is ignored: the folders appear below the
  // kept Path and nothing is made at the offered one.
  ASSERT_EQ(qelsetup::run(reg, {(tmp / "other").string(), "", ""}, &rep, &why), 0) << why;
  EXPECT_FALSE(rep.pathWritten);
  EXPECT_EQ(rep.path, (tmp / "mine").string());
  EXPECT_TRUE(fs::is_directory(tmp / "mine/DorAre/errmsg"));
  EXPECT_FALSE(fs::exists(tmp / "other"));
  qelsetup::Report again;
  // Empty options are enough here because Path is set, so no default directory is looked up. Every
  // mkdir now meets an existing directory, which leaves created empty.
  ASSERT_EQ(qelsetup::run(reg, {}, &again, &why), 0) << why;
  EXPECT_TRUE(again.created.empty());
}

TEST_F(SetupTest, RelativePathOrFileInTheWayFails) {
  qelsetup::Report rep;
  std::string why;
  // The path is refused before the registry is written, which the kNotFound below confirms.
  EXPECT_NE(qelsetup::run(reg, {"relative/dir", "", ""}, &rep, &why), 0);
  std::string p;
  EXPECT_EQ(reg.getString(qelsetup::kProductKey, "Path", &p), qelreg::kNotFound);

  fs::create_directories(tmp / "blocked");
  // A plain file takes the name of the first folder directory.
  std::FILE* f = std::fopen((tmp / "blocked/DorAre").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The refused run above left no Path, so this one takes the blocked directory. Creating DorAre
  // reports EEXIST and is passed over; making sys below a plain file then fails.
  EXPECT_NE(qelsetup::run(reg, {(tmp / "blocked").string(), "", ""}, &rep, &why), 0);
  EXPECT_FALSE(why.empty());
}

// A Path the set-up cannot read as a text (another type, or a registry that refuses the read)
// is still the operator's: the run fails and writes nothing over it.
TEST_F(SetupTest, PathThatCannotBeReadIsNotOverwritten) {
  const std::string other = (tmp / "other").string();
  qelsetup::Report rep;
  std::string why;
  // A number where a text is expected: the read fails with a code other than kNotFound, so run
  // must stop instead of treating Path as unset.
  ASSERT_EQ(reg.setDword(qelsetup::kProductKey, "Path", 7), qelreg::kOk);
  EXPECT_NE(qelsetup::run(reg, {other, "", ""}, &rep, &why), 0);
  EXPECT_FALSE(why.empty());
  uint32_t kept = 0;
  EXPECT_EQ(reg.getDword(qelsetup::kProductKey, "Path", &kept), qelreg::kOk);
  EXPECT_EQ(kept, 7u);

  ASSERT_EQ(reg.setString(qelsetup::kProductKey, "Path", (tmp / "mine").string()), qelreg::kOk);
  // Now the value is a proper text, but the hook makes opening it fail, as a registry that refuses
  // the read would.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::Open && name == "Path";
  });
  const int rc = qelsetup::run(reg, {other, "", ""}, &rep, &why);
  // The hook is static and reaches beyond this registry object. It is removed before the checks,
  // because the getString below has to open Path itself and a failed assertion must not leave it
  // set.
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_NE(rc, 0);
  std::string path;
  EXPECT_EQ(reg.getString(qelsetup::kProductKey, "Path", &path), qelreg::kOk);
  EXPECT_EQ(path, (tmp / "mine").string());
  // run stops at the read, before any directory is made.
  EXPECT_FALSE(fs::exists(other));
}

// Without HOME the default never falls back to a shared directory such as /tmp, where anyone
// could have made the directories first.
TEST(SetupDefaults, NoHomeGivesTheAccountsHomeNotTmp) {
  const char* home = std::getenv("HOME");
  // Copied because the pointer from getenv may not survive unsetenv; afterwards home only tells
  // whether the variable was set.
  const std::string savedHome = home ? home : "";
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string savedData = data ? data : "";
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  const std::string path = qelsetup::defaultDataPath();
  // The environment is restored before anything is checked, so a failure here does not affect
  // later tests. A variable that was unset before stays unset.
  if (home) setenv("HOME", savedHome.c_str(), 1);
  if (data) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  struct passwd* pw = getpwuid(getuid());
  // An account without an absolute home directory must give the empty string, not some other
  // place.
  const std::string expected =
      pw && pw->pw_dir && pw->pw_dir[0] == '/'
          ? std::string(pw->pw_dir) + "/.local/share/quarrix-varnok"
          : std::string();
  EXPECT_EQ(path, expected);
}

}  // namespace

#ifdef QEL_TEST_CABINET_DIR
#include "qelwfiol.h"

namespace {

// The cabinet list lives in the machine registry (QEL_REGISTRY of this test run).
TEST(SetupCabinets, FreshListGetsTheInstalledCabinetsAndAnArrangedListIsKept) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  fs::path tmp = fs::path(std::getenv("QEL_TEST_TMP")) / "cabinets";
  qelsetup::Options opt{tmp.string(), QEL_TEST_CABINET_DIR, ""};
  qelsetup::Report rep;
  std::string why;
  ASSERT_EQ(qelsetup::run(reg, opt, &rep, &why), 0) << why;
  // Needs an empty cabinet list at the start; only then does the set-up register the whole
  // installed set.
  ASSERT_EQ(rep.registered.size(), 1u);
  EXPECT_EQ(rep.registered[0], std::string(QEL_TEST_CABINET_DIR) + "/qelwq.so");
  std::string dir;
  ASSERT_EQ(reg.getString(kQelwfListKey, "CabinetDirectory", &dir), qelreg::kOk);
  EXPECT_EQ(dir, QEL_TEST_CABINET_DIR);
  {
    // The block ends this list object before the second set-up opens its own.
    QelwfFioList list;
    ASSERT_EQ(list.initList(), QELWF_RC_OK);
    ASSERT_EQ(list.count(), 1u);
    // The operator changes the registration; a second set-up leaves the list as arranged.
    QelwfFioInfo* e = list.nextFio(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->skipEntry, 0);
    // The changed description serves as a mark: had the second run reset the list, "mine" would be
    // gone.
    ASSERT_EQ(list.changeFioDesc(e->FioId, "mine", 0), QELWF_RC_OK);
  }
  qelsetup::Report again;
  ASSERT_EQ(qelsetup::run(reg, opt, &again, &why), 0) << why;
  EXPECT_TRUE(again.registered.empty());
  // Read afresh from the registry, so the check sees what is stored and not what an earlier object
  // still holds.
  QelwfFioList list;
  ASSERT_EQ(list.initList(), QELWF_RC_OK);
  ASSERT_EQ(list.count(), 1u);
  EXPECT_STREQ(list.nextFio(0)->fioDesc.c_str(), "mine");
}

// A CabinetDirectory of another type is the operator's too: the run fails and keeps it.
TEST(SetupCabinets, CabinetDirectoryThatCannotBeReadIsNotOverwritten) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  // Replaces whatever text an earlier test stored with a number, which the set-up cannot read as a
  // directory.
  ASSERT_EQ(reg.setDword(kQelwfListKey, "CabinetDirectory", 3), qelreg::kOk);
  fs::path tmp = fs::path(std::getenv("QEL_TEST_TMP")) / "unreadable";
  qelsetup::Report rep;
  std::string why;
  // Path and the folder directories are dealt with first, so the failure comes from the cabinet
  // step.
  EXPECT_NE(qelsetup::run(reg, {tmp.string(), QEL_TEST_CABINET_DIR, ""}, &rep, &why), 0);
  EXPECT_TRUE(rep.registered.empty());
  uint32_t kept = 0;
  EXPECT_EQ(reg.getDword(kQelwfListKey, "CabinetDirectory", &kept), qelreg::kOk);
  EXPECT_EQ(kept, 3u);
  // The machine registry outlives this test, so the unreadable value is removed; left there, it
  // would fail every later set-up that registers cabinets.
  ASSERT_EQ(reg.deleteValue(kQelwfListKey, "CabinetDirectory"), qelreg::kOk);
}

}  // namespace
#endif
