// Tests of the file cabinet's settings: the key FileCabinet, its values and their fallbacks,
// and the store's temporary file in the settings' TempDirectory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qeldftest.h"
#include "qelreg.h"
#include "qelwqopt.h"
#include "qelwqtmp.h"

namespace fs = std::filesystem;

namespace {

using qeldftest::freshDir;
using qeldftest::scratch;

// Drives makeStoreTempFile, loadOptions and saveOptions against a real scratch directory and the
// process-wide machine registry. The first test needs no registry and fills a directory by hand,
// while the Settings tests start from a deleted key and a TMPDIR of their own. They plant raw
// values or a registry fault, load into a QelwqOptions, and compare the record or the stored
// values. The fault hook outlives a test unless it is cleared, so the fixture clears it on both
// sides.
TEST(TempFile, AllNumbersTakenOrNoDirectoryGives230) {
  const std::string dir = freshDir("full");
  for (int n = 1; n <= 9999; ++n) {
    std::ofstream(dir + "T" + std::to_string(n) + ".TMP");
  }
  QelwqOptions opts;
  opts.TempDirectory = dir;
  // A non-empty start value shows that a failed call clears the path instead of leaving it alone.
  std::string path = "stale";
  EXPECT_EQ(qelwq::makeStoreTempFile(opts, &path), QELDF_RC_NO_FILE_NAME);
  EXPECT_TRUE(path.empty());
  // Freeing only the highest number shows that the search includes 9999 and does not stop one
  // short.
  fs::remove(dir + "T9999.TMP");
  EXPECT_EQ(qelwq::makeStoreTempFile(opts, &path), 0);
  EXPECT_EQ(path, dir + "T9999.TMP");

  opts.TempDirectory = scratch() + "/does/not/exist";
  EXPECT_EQ(qelwq::makeStoreTempFile(opts, &path), QELDF_RC_NO_FILE_NAME);
  opts.TempDirectory = std::string(5000, 'd');
  EXPECT_EQ(qelwq::makeStoreTempFile(opts, &path), QELDF_RC_NO_FILE_NAME);
}

class Settings : public ::testing::Test {
 protected:
  // The hook goes first, because a leftover one could make registry calls on this very key fail.
  // The ASSERT on setenv keeps the test body from running with a foreign TMPDIR.
  void SetUp() override {
    qelreg::Registry::setFaultHook(nullptr);
    reg().deleteTree(kQelwqFileCabinetKey);
    ASSERT_EQ(setenv("TMPDIR", freshDir("settmp").c_str(), 1), 0);
  }
  void TearDown() override {
    qelreg::Registry::setFaultHook(nullptr);
    unsetenv("TMPDIR");
  }
  static qelreg::Registry& reg() { return qelreg::Registry::machine(); }
};

TEST_F(Settings, MissingKeyIsCreatedWithDefaults) {
  QelwqOptions opts;
  ASSERT_EQ(qelwq::loadOptions(&opts), 0);
  EXPECT_EQ(reg().openKey(kQelwqFileCabinetKey), qelreg::kOk);
  EXPECT_EQ(opts.Directory, "");
  EXPECT_EQ(opts.TempDirectory, qelwq::systemTempDirectory());
}

TEST_F(Settings, ValuesAreReadAndSavedAndBadTempDirectoryFallsBack) {
  ASSERT_EQ(reg().setString(kQelwqFileCabinetKey, "Directory", "/srv/files"), qelreg::kOk);
  ASSERT_EQ(reg().setString(kQelwqFileCabinetKey, "TempDirectory", "/var/tmp/qel"), qelreg::kOk);
  QelwqOptions opts;
  // Set before the load, so that finding 4100 afterwards proves loadOptions leaves this field
  // alone.
  opts.nextFolderId = 4100;
  ASSERT_EQ(qelwq::loadOptions(&opts), 0);
  EXPECT_EQ(opts.Directory, "/srv/files");
  EXPECT_EQ(opts.TempDirectory, "/var/tmp/qel");
  EXPECT_EQ(opts.nextFolderId, 4100u);  // memory only

  struct Case {
    const char* what;
    qelreg::Type type;
    std::string bytes;
  };
  const std::vector<Case> unreadable = {
      {"empty", qelreg::Type::Sz, std::string(1, '\0')},
      {"too long", qelreg::Type::Sz, std::string(5000, 'x') + '\0'},
  };
  // opts still holds the directory of the previous load, so each pass also shows that the fallback
  // replaces an old value. The load itself still returns 0.
  for (const Case& c : unreadable) {
    ASSERT_EQ(reg().setValue(kQelwqFileCabinetKey, "TempDirectory", c.type, c.bytes.data(),
                             static_cast<uint32_t>(c.bytes.size())),
              qelreg::kOk);
    ASSERT_EQ(qelwq::loadOptions(&opts), 0) << c.what;
    EXPECT_EQ(opts.TempDirectory, qelwq::systemTempDirectory()) << c.what;
  }
  // A value of another type is taken as text.
  const std::string bin = "/opt/t\0junk";
  ASSERT_EQ(reg().setBinary(kQelwqFileCabinetKey, "TempDirectory", bin.data(), 11), qelreg::kOk);
  ASSERT_EQ(qelwq::loadOptions(&opts), 0);
  EXPECT_EQ(opts.TempDirectory, "/opt/t");

  opts.Directory = "/d2";
  opts.TempDirectory = "/t2";
  ASSERT_EQ(qelwq::saveOptions(opts), 0);
  std::string v;
  ASSERT_EQ(reg().getString(kQelwqFileCabinetKey, "Directory", &v), qelreg::kOk);
  EXPECT_EQ(v, "/d2");
  ASSERT_EQ(reg().getString(kQelwqFileCabinetKey, "TempDirectory", &v), qelreg::kOk);
  EXPECT_EQ(v, "/t2");
  std::vector<qelreg::ValueInfo> values;
  ASSERT_EQ(reg().values(kQelwqFileCabinetKey, &values), qelreg::kOk);
  EXPECT_EQ(values.size(), 2u);  // the next folder id is never written
}

TEST_F(Settings, KeyNeitherOpenedNorCreatedGives101AndKeepsTheRecord) {
  // Returning true makes the operation fail. Both Open and CreateKey must fail, since a load that
  // cannot open the key would otherwise create it, as MissingKeyIsCreatedWithDefaults shows.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view) {
    return (op == qelreg::Op::Open || op == qelreg::Op::CreateKey) &&
           key.find("FileCabinet") != std::string_view::npos;
  });
  QelwqOptions opts;
  opts.Directory = "kept";
  opts.TempDirectory = "kept too";
  EXPECT_EQ(qelwq::loadOptions(&opts), QELDF_RC_NO_HANDLE);
  EXPECT_EQ(opts.Directory, "kept");
  EXPECT_EQ(opts.TempDirectory, "kept too");
  EXPECT_EQ(qelwq::saveOptions(opts), QELDF_RC_NO_HANDLE);
}

}  // namespace
