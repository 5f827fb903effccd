// The settings export and import over the cabinet list: the test cabinet (its own settings
// entries) and the file cabinet saved, then loaded into an empty configuration; the summaries;
// a file that cannot be created; a cabinet failing its save or its load; a save with nothing
// to write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qeldftest.h"
#include "qelres.h"
#include "qelwfiol.h"
#include "qelwmfio.h"
#include "qelwmset.h"
#include "qelwqfixture.h"

namespace {

constexpr const char* kTestKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Test Cabinet";
// A subkey of its own, so the folders can be dropped without touching values on kTestKey itself,
// such as Fail.
const std::string kTestFolders = std::string(kTestKey) + "\\Folders";
constexpr const char* kFileCabinetKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet";

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// What a configuration holds: the test cabinet's folders, and each file-cabinet folder's
// target directory, data format and name.
std::map<std::string, std::string> configuration() {
  // The prefixes keep equal folder numbers of the two cabinets apart, and the map's sorting makes
  // two snapshots comparable whatever order the registry lists them in. Folder 40 becomes "test
  // 40" with the text "Scans".
  std::map<std::string, std::string> out;
  std::vector<qelreg::ValueInfo> values;
  // Results are ignored on purpose: a missing key leaves the list empty, so a deleted
  // configuration yields an empty map.
  reg().values(kTestFolders, &values);
  for (const auto& v : values) {
    std::string comment;
    reg().getString(kTestFolders, v.name, &comment);
    out["test " + v.name] = comment;
  }
  std::vector<std::string> folders;
  reg().subkeys(qelwqtest::kFolderListKey, &folders);
  for (const std::string& f : folders) {
    const std::string key = std::string(qelwqtest::kFolderListKey) + "\\" + f;
    // Declared inside the loop, so a missing value shows up as empty or 0 and not as the previous
    // folder's.
    std::string target;
    uint32_t format = 0;
    std::vector<uint8_t> desc;
    reg().getString(key, "TargetDirectory", &target);
    reg().getDword(key, "DataFormat", &format);
    reg().getBinary(key, "FolderDesc", &desc);
    std::string name;
    // The bytes are taken as a description only when the size matches exactly; otherwise the name
    // stays empty.
    if (desc.size() == sizeof(QelDfFolderDescription)) {
      QelDfFolderDescription d;
      std::memcpy(&d, desc.data(), sizeof d);
      // The stored length decides where the name ends, not a terminator.
      name.assign(d.FolderComment, static_cast<size_t>(d.FolderCommentLen));
    }
    out["file " + f] = target + " " + std::to_string(format) + " " + name;
  }
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare whole English messages, so the language is fixed here and reset in
    // TearDown.
    qelres::setLanguage(qelres::Language::English);
    // The cabinet list has to be empty too, or the cabinets would not get the ids 1, 2 and 3
    // expected below.
    reg().deleteTree(kQelwfListKey);
    reg().deleteTree(kTestKey);
    reg().deleteTree(kFileCabinetKey);
    ASSERT_EQ(list.addFio(QELWK_SO, ""), 1u);  // has no settings of its own
    ASSERT_EQ(list.addFio(QELWQ_SO, ""), 2u);
    ASSERT_EQ(list.addFio(QELWM_TCAB, ""), 3u);
    // Asked from the module instead of written out, because the summaries start the file cabinet's
    // line with this title.
    fileTitle = qelwmModuleTitle(*list.findFio(2), 64);
    dir = qeldftest::freshDir("settings");
  }
  void TearDown() override { qelres::resetLanguage(); }

  // Two folders for each of the two cabinets with settings: 5 and 12 in the file cabinet, 40 and
  // 41 in the test cabinet.
  void makeFolders() {
    qelwqtest::writeFolderKey(5, qeldftest::freshDir("inbox"), 1);
    qelwqtest::writeFolderKey(12, qeldftest::freshDir("archive"), 2);
    reg().setString(kTestFolders, "40", "Scans");
    reg().setString(kTestFolders, "41", "Faxes of the front office");
  }

  QelwfFioList list;
  std::string fileTitle;
  std::string dir;
};

}  // namespace

TEST_F(Settings, SaveThenLoadIntoAnEmptyConfigurationReproducesTheFolders) {
  makeFolders();
  const auto before = configuration();
  // Guards the comparison at the end, which two empty maps would also pass.
  ASSERT_EQ(before.size(), 4u);
  const std::string path = dir + "all.ini";
  std::ofstream(path) << "[Stale]\nkey=gone\n";  // saving over a file empties it first

  const QelwmSettingsResult saved = qelwmSaveSettingsTo(list, path);
  EXPECT_EQ(saved.result, 1);
  EXPECT_EQ(saved.captionId, QELWM_TXT_SAVE_CAPTION);
  EXPECT_FALSE(saved.warning);
  // The sum over the cabinets, 2 + 2. Cabinet 1 has no settings and gets no line in the text
  // either.
  EXPECT_EQ(saved.total, 4);
  EXPECT_EQ(saved.text, "The settings were saved\n\n" + fileTitle + " : 2\nTest Cabinet : 2");
  EXPECT_EQ(fileText(path).find("Stale"), std::string::npos);

  // Only the folders go. The cabinet list stays, so the load meets the same cabinets that were
  // saved.
  reg().deleteTree(kFileCabinetKey);
  reg().deleteTree(kTestKey);
  ASSERT_TRUE(configuration().empty());

  const QelwmSettingsResult loaded = qelwmLoadSettingsFrom(list, path);
  EXPECT_EQ(loaded.result, 1);
  EXPECT_EQ(loaded.captionId, QELWM_TXT_LOAD_CAPTION);
  EXPECT_FALSE(loaded.warning);
  EXPECT_EQ(loaded.text, "The settings were loaded\n\n" + fileTitle + " : 2\nTest Cabinet : 2");
  EXPECT_EQ(configuration(), before);
}

// A load failing half-way names what was loaded and what failed, and counts only the former.
TEST_F(Settings, ALoadThatFailsHalfWayReportsWhichCabinetsLoaded) {
  makeFolders();
  const std::string path = dir + "half.ini";
  ASSERT_EQ(qelwmSaveSettingsTo(list, path).result, 1);
  reg().deleteTree(kFileCabinetKey);
  reg().deleteTree(kTestFolders);
  // 1 makes the test cabinet refuse its load, 2 its save. It is set after the save above, which
  // has to succeed.
  reg().setDword(kTestKey, "Fail", 1);

  const QelwmSettingsResult r = qelwmLoadSettingsFrom(list, path);
  EXPECT_EQ(r.total, 2);
  EXPECT_TRUE(r.warning);
  EXPECT_EQ(r.failed, std::vector<std::string>{"Test Cabinet"});
  EXPECT_EQ(r.text, "The settings were loaded\n\n" + fileTitle +
                        " : 2\nThese cabinets failed:\nTest Cabinet : failed (102)");
  // A failure does not undo the cabinets already loaded: the file cabinet's two folders stay.
  EXPECT_EQ(configuration().size(), 2u);

  // Nobody loaded anything: 465, still naming the failure.
  reg().deleteTree(kFileCabinetKey);
  // An empty file gives the file cabinet nothing to load, and Fail is still set for the test
  // cabinet, so the total is 0.
  std::ofstream(dir + "empty.ini") << "";
  const QelwmSettingsResult none = qelwmLoadSettingsFrom(list, dir + "empty.ini");
  EXPECT_EQ(none.total, 0);
  // rfind from position 0 tests for a prefix; the failing cabinet is named further on in the text.
  EXPECT_EQ(none.text.rfind("The chosen file holds no valid settings\nThe load is abandoned", 0), 0u);
  EXPECT_NE(none.text.find("Test Cabinet : failed"), std::string::npos);
}

TEST_F(Settings, AFileThatCannotBeWrittenGivesTheFullDiskMessage) {
  makeFolders();
  const std::string target = dir + "real.ini";
  std::ofstream(target) << "[Keep]\nkey=1\n";
  ASSERT_EQ(::symlink(target.c_str(), (dir + "link.ini").c_str()), 0);
  // The text is the same whatever stopped the file from being created, and no cabinet is named,
  // unlike the failing save below.
  for (const std::string& path : {dir + "missing/x.ini", dir + "link.ini", std::string()}) {
    const QelwmSettingsResult r = qelwmSaveSettingsTo(list, path);
    EXPECT_EQ(r.result, 0) << path;
    EXPECT_EQ(r.captionId, QELWM_TXT_ERROR_CAPTION);
    EXPECT_TRUE(r.warning);
    EXPECT_EQ(r.text, "Saving the settings file failed\nThere is no free disk space");
  }
  EXPECT_EQ(fileText(target), "[Keep]\nkey=1\n");  // never written through the link

  // A cabinet failing its save: the same message, naming it; the earlier sections stay.
  reg().setDword(kTestKey, "Fail", 2);
  const QelwmSettingsResult r = qelwmSaveSettingsTo(list, dir + "part.ini");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.text, "Saving the settings file failed\nThere is no free disk space\n\n"
                    "Test Cabinet : failed (904)");
  // The file cabinet comes before the test cabinet in the list, so its section for folder 5 was
  // already written and the partial file is kept.
  EXPECT_NE(fileText(dir + "part.ini").find("Folder5"), std::string::npos);
}

TEST_F(Settings, ASaveWithNothingToWriteRemovesTheFile) {
  // The cabinets are registered but makeFolders was not called, so none has a folder to save.
  const QelwmSettingsResult r = qelwmSaveSettingsTo(list, dir + "none.ini");
  // Not an error: the result and caption are those of a successful save, and only the warning flag
  // and the text differ.
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.captionId, QELWM_TXT_SAVE_CAPTION);
  EXPECT_TRUE(r.warning);
  EXPECT_EQ(r.text, "There are no settings\nThe save is abandoned");
  EXPECT_NE(::access((dir + "none.ini").c_str(), F_OK), 0);
}
