// qelwplst_test.cpp - printer folders in the registry and in the settings file: round trips, the
// defaults of an older key and of missing settings-file keys, settings records that are not
// ours, a broken key among good ones, and the import's overwrite in place.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "qeldftest.h"
#include "qeldfutil.h"
#include "qelini.h"
#include "qelreg.h"
#include "qelwpcfg.h"
#include "qelwplst.h"
#include "qelwqbox.h"

namespace {

// Each test writes folders through one QelwpFolderList or a settings file, then reads them back
// through a second list object, so what is compared comes from the registry and not from memory.
// The fixture empties the registry tree and puts a counting stub in place of the question window
// before each test. Records come from one builder that yields the same content for the same
// number, so a loaded folder can be held against a freshly built one. Damage is done by hand, by
// deleting or overwriting single registry values or by composing a profile, before a list is
// loaded or an import runs.
qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// Two calls with the same number give equal records, which lets a test compare a loaded folder
// with sample(5000) instead of keeping the one it moved into the list.
std::unique_ptr<QelwpFolderInfo> sample(uint32_t n) {
  auto r = std::make_unique<QelwpFolderInfo>(n);
  r->PrinterName = "office/duplex";
  qelprt::DevMode dm = qelprt::makeDevMode("office/duplex");
  dm.dmPaperSize = qelprt::kPaperB5;
  dm.dmPrintQuality = 600;
  r->setSettings(dm);
  r->PrintMode = 1;
  r->AutoPaperSize = 1;
  r->PaperSizeMargin = 7;
  r->PaperSizeList = kQelwpPaperA4 | kQelwpPaperA3;
  // The tab, the line break and the trailing blank must survive the line-based settings file.
  // Lengths are passed in bytes, not characters: in UTF-8 the comment is 8 + 2 * 3 = 14 bytes.
  const std::string owner = "Owner\tline\nnext ", comment = "Printer 日本";
  qeldf::setOwner(r->FolderDesc, owner.data(), static_cast<int>(owner.size()));
  qeldf::setComment(r->FolderDesc, comment.data(), static_cast<int>(comment.size()));
  // Copies the 14 digits alone, without the terminating null of the literal.
  std::memcpy(r->FolderDesc.FolderCreateDateTime, "20240102030405", 14);
  return r;
}

// withTime is false for the trip through the settings file, where the creation time is not
// compared.
void expectSame(const QelwpFolderInfo& a, const QelwpFolderInfo& b, bool withTime) {
  EXPECT_EQ(a.folderNumber, b.folderNumber);
  // Compares the description's FolderID with the other record's folderNumber, so the two places
  // that hold the number must agree in a loaded record.
  EXPECT_EQ(a.FolderDesc.FolderID, b.folderNumber);
  EXPECT_EQ(qeldf::owner(a.FolderDesc), qeldf::owner(b.FolderDesc));
  EXPECT_EQ(qeldf::comment(a.FolderDesc), qeldf::comment(b.FolderDesc));
  if (withTime) EXPECT_EQ(qeldf::readTime(a.FolderDesc.FolderCreateDateTime),
                          qeldf::readTime(b.FolderDesc.FolderCreateDateTime));
  EXPECT_EQ(a.DevMode, b.DevMode);
  EXPECT_EQ(a.DevModeSize, b.DevModeSize);
  EXPECT_EQ(a.PrinterName, b.PrinterName);
  EXPECT_EQ(a.PrintMode, b.PrintMode);
  EXPECT_EQ(a.AutoPaperSize, b.AutoPaperSize);
  EXPECT_EQ(a.PaperSizeMargin, b.PaperSizeMargin);
  EXPECT_EQ(a.PaperSizeList, b.PaperSizeList);
}

int gAnswer = 1;
int gAsked = 0;
// Stands in for the question window: counts the call and returns gAnswer, where 1 means OK and 0
// means Cancel.
int answer(intptr_t, const std::string&, const std::string&) {
  ++gAsked;
  return gAnswer;
}

class PrinterFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an earlier test stored, since every test uses the same machine registry and
    // repeats folder numbers such as 5000.
    reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
    qelwq::setQuestionPresenter(answer);
    gAsked = 0;
    gAnswer = 1;
  }
  void TearDown() override { qelwq::setQuestionPresenter(nullptr); }
};

}  // namespace

TEST_F(PrinterFolders, RecordsRoundTripThroughTheRegistry) {
  QelwpFolderList list;
  ASSERT_TRUE(list.addFolder(sample(5000)));
  EXPECT_FALSE(list.addFolder(sample(5000)));  // the number is taken
  // A second list has nothing in memory, so initList must find the folder in the registry.
  QelwpFolderList loaded;
  ASSERT_TRUE(loaded.initList());
  ASSERT_NE(loaded.find(5000), nullptr);
  expectSame(*loaded.find(5000), *sample(5000), true);
  // modifyFolder rewrites the key from the changed record.
  loaded.find(5000)->PaperSizeMargin = 3;
  // The new margin lives only in this list's record until modifyFolder stores it; the third list
  // below proves that it was stored.
  ASSERT_TRUE(loaded.modifyFolder(5000));
  QelwpFolderList again;
  again.initList();
  EXPECT_EQ(again.find(5000)->PaperSizeMargin, 3);
  ASSERT_TRUE(again.deleteFolder(5000));
  // Deleting takes the registry key away too, not just the entry in the list.
  EXPECT_NE(reg().openKey(qelwp::folderKey(5000)), qelreg::kOk);
}

TEST_F(PrinterFolders, AnOlderKeyTakesItsDefaultsAndABrokenKeyHidesNoOther) {
  QelwpFolderList list;
  ASSERT_TRUE(list.addFolder(sample(5000)));
  ASSERT_TRUE(list.addFolder(sample(5001)));
  ASSERT_TRUE(list.addFolder(sample(5002)));
  // These four values may be missing: the folder still loads. The sample holds 1 for AutoPaperSize
  // and 7 for the margin, so the 0 and 15 expected below can only be defaults.
  for (const char* v : {"AutoPaperSize", "PrinterName", "PaperSizeMargin", "PaperSizeList"}) {
    ASSERT_EQ(reg().deleteValue(qelwp::folderKey(5000), v), qelreg::kOk);
  }
  // PrintMode has no default, so its absence drops folder 5001 while 5002, which comes after it,
  // must still load.
  ASSERT_EQ(reg().deleteValue(qelwp::folderKey(5001), "PrintMode"), qelreg::kOk);
  QelwpFolderList loaded;
  ASSERT_TRUE(loaded.initList());
  const QelwpFolderInfo* old = loaded.find(5000);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->AutoPaperSize, 0);
  EXPECT_EQ(old->PaperSizeMargin, 15);
  // 31 is binary 11111, the five lowest paper bits all set.
  EXPECT_EQ(old->PaperSizeList, 31u);
  EXPECT_EQ(old->PrinterName, "office/duplex");  // from the settings record
  EXPECT_EQ(loaded.find(5001), nullptr);
  EXPECT_NE(loaded.find(5002), nullptr);
  EXPECT_NE(qeldftest::traceText().find("folder 5001 skipped: value PrintMode"), std::string::npos);
}

TEST_F(PrinterFolders, ASettingsValueThatIsNotOursIsRefusedWhenRead) {
  QelwpFolderList list;
  ASSERT_TRUE(list.addFolder(sample(5000)));
  const std::string key = qelwp::folderKey(5000);
  // A record of another layout (as another platform's driver would write it).
  std::vector<uint8_t> foreign(220, 0x41);
  // The size value below is set to the same 220 as the data, so the refusal cannot come from the
  // two values disagreeing; the record itself has to be rejected.
  ASSERT_EQ(reg().setBinary(key, "DevMode", foreign.data(), 220), qelreg::kOk);
  ASSERT_EQ(reg().setDword(key, "DevModeSize", 220), qelreg::kOk);
  // Without its own PrinterName the folder could take the name only from the settings record, so
  // an empty printer() shows that nothing was read from the refused bytes.
  ASSERT_EQ(reg().deleteValue(key, "PrinterName"), qelreg::kOk);
  QelwpFolderList loaded;
  ASSERT_TRUE(loaded.initList());
  const QelwpFolderInfo* f = loaded.find(5000);
  // Only the settings are refused; the folder itself stays in the list.
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->DevMode.empty());
  EXPECT_EQ(f->DevModeSize, 0u);
  EXPECT_EQ(f->printer(), "");
  EXPECT_NE(qeldftest::traceText().find("not a printer settings record; refused"),
            std::string::npos);
}

TEST_F(PrinterFolders, FoldersRoundTripThroughTheSettingsFile) {
  QelwpFolderList list;
  ASSERT_TRUE(list.addFolder(sample(5000)));
  auto second = sample(7);
  // A folder with neither printer nor settings record checks that empty values pass through export
  // and import as well.
  second->PrinterName = "";
  second->DevMode.clear();
  second->DevModeSize = 0;
  ASSERT_TRUE(list.addFolder(std::move(second)));
  const std::string file = qeldftest::scratch() + "/settings.ini";
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the export opens it.
  std::ofstream(file) << "[Folder4096]\nFolderID=4096\n";
  int count = 0;
  ASSERT_EQ(qelwp::exportPrinters(file, list, &count), 0);
  EXPECT_EQ(count, 2);
  qelini::Profile p;
  ASSERT_EQ(qelini::load(file, &p), 0);
  EXPECT_TRUE(p.hasSection("Folder4096"));  // another cabinet's section stays
  EXPECT_TRUE(p.hasSection("Printer5000"));
  EXPECT_TRUE(p.hasSection("Printer7"));
  std::string hex;
  ASSERT_TRUE(p.getString("Printer5000", "DevMode", &hex));
  EXPECT_EQ(hex.size(), 2 * sizeof(qelprt::DevMode) + 2);  // hex and the check byte

  // With the folder keys gone the import meets no existing number, which is why no question may be
  // asked.
  reg().deleteTree(kQelwpFolderListKey);
  QelwpFolderList empty;
  ASSERT_EQ(qelwp::importPrinters(file, empty, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(gAsked, 0);
  QelwpFolderList loaded;
  loaded.initList();
  ASSERT_NE(loaded.find(5000), nullptr);
  expectSame(*loaded.find(5000), *sample(5000), false);
  ASSERT_NE(loaded.find(7), nullptr);
  EXPECT_TRUE(loaded.find(7)->DevMode.empty());
}

TEST_F(PrinterFolders, ImportDefaultsRefusalsAndOverwriteInPlace) {
  QelwpFolderList list;
  ASSERT_TRUE(list.addFolder(sample(5000)));
  const std::string file = qeldftest::scratch() + "/import.ini";
  qelini::Profile p;
  p.putString("Printer1", "FolderID", "1");  // every other key missing
  p.putString("Printer2", "PrinterName", "x");  // no FolderID: skipped
  p.putString("Printer3", "FolderID", "3");
  p.putString("Printer3", "DevModeSize", "220");
  std::vector<uint8_t> foreign(220, 0x41);
  p.putStruct("Printer3", "DevMode", foreign.data(), foreign.size());
  qelprt::DevMode wrongVersion = qelprt::makeDevMode("q");
  // Size and layout match here and only the version differs, so Printer4 tests the version check
  // by itself, where Printer3 has foreign bytes.
  wrongVersion.version = 9;
  p.putString("Printer4", "FolderID", "4");
  p.putString("Printer4", "DevModeSize", std::to_string(sizeof wrongVersion));
  p.putStruct("Printer4", "DevMode", &wrongVersion, sizeof wrongVersion);
  p.putString("Printer5000", "FolderID", "5000");
  p.putString("Printer5000", "FolderComment", "Replaced");
  p.putString("Printer5000", "PrinterName", "other");
  ASSERT_EQ(qelini::replace(file, p), 0);

  gAnswer = 0;  // Cancel keeps the registered folder
  int count = 0;
  ASSERT_EQ(qelwp::importPrinters(file, list, &count), 0);
  // Of the five sections, Printer2 lacks its number and 5000 is declined, which leaves 1, 3 and 4.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(gAsked, 1);
  EXPECT_EQ(list.find(5000)->PrinterName, "office/duplex");
  const QelwpFolderInfo* f1 = list.find(1);
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1->PrintMode, 0);
  EXPECT_EQ(f1->PaperSizeMargin, 0);  // not the registry's 15
  EXPECT_EQ(f1->PaperSizeList, 0u);
  EXPECT_EQ(list.find(2), nullptr);
  // A refused settings record does not stop the import: folders 3 and 4 exist, only without
  // settings.
  EXPECT_TRUE(list.find(3)->DevMode.empty());
  EXPECT_TRUE(list.find(4)->DevMode.empty());

  gAnswer = 1;  // OK replaces it in place
  ASSERT_EQ(qelwp::importPrinters(file, list, &count), 0);
  EXPECT_EQ(list.find(5000)->PrinterName, "other");
  // A fresh list shows that the replacement reached the registry as well as the list that was
  // passed in.
  QelwpFolderList loaded;
  loaded.initList();
  EXPECT_EQ(qeldf::comment(loaded.find(5000)->FolderDesc), "Replaced");
  // A settings file that does not exist gives 102 instead of an empty import with result 0.
  EXPECT_EQ(qelwp::importPrinters(qeldftest::scratch() + "/none.ini", list, &count), 102);
}
