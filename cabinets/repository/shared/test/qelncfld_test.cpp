// Folder records of the repository cabinets: the folder key and the settings-file section keep
// every value (also the version-8 ones the other cabinet wrote), the folder list's id search,
// and the settings import with its question, defaults and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "qeldftest.h"
#include "qelnccfg.h"
#include "qelnclst.h"
#include "qelnctxt.h"
#include "qelreg.h"

namespace {

using qelreg::Registry;

// A folder whose thumbnail and format values differ from the defaults the sparse section test
// expects, so a value lost on the way shows up in a comparison instead of being hidden by its
// default. The name mixes ASCII with two three-byte UTF-8 characters.
QelncFolderInfo sample(uint32_t id) {
  QelncOptions o;
  QelncFolderInfo r = qelnc::newFolder(id, o);
  r.NextDocId = 7;
  r.targetDataFormatB = 1;
  r.targetDataFormatC = 10;
  r.folderName = "Invoices \xe8\xab\x8b\xe6\xb1\x82";
  r.fldQxItemId = "QI000000000001";
  r.fldQxClassName = "Folders";
  r.docQxClassName = "Invoice";
  r.pagesPerQxdoc = 2;
  r.thumbCreate = 0;
  r.thumbScale = 25;
  r.thumbAll = 1;
  r.thumbEndPage = 3;
  // The empty optionals stand for values that are absent, which is not the same as 0 or an empty
  // string.
  r.dlls = {{"/lib/a.so", 12, 0x20000, "p1", std::nullopt},
            {"/lib/b.so", 207, 0x30000, "", std::nullopt}};
  // Twelve entries are needed to reach two-digit key names, where text order and number order part
  // ways.
  for (int i = 0; i < 12; ++i) {
    r.mappings.push_back({"in" + std::to_string(i), "qx" + std::to_string(i), std::nullopt});
  }
  return r;
}

// Uses EXPECT throughout, so one run lists every field that differs. The folder id is not
// compared; a test that cares about it has to check it itself.
void expectSame(const QelncFolderInfo& a, const QelncFolderInfo& b) {
  EXPECT_EQ(a.NextDocId, b.NextDocId);
  EXPECT_EQ(a.targetDataFormatB, b.targetDataFormatB);
  EXPECT_EQ(a.targetDataFormatC, b.targetDataFormatC);
  EXPECT_EQ(a.folderName, b.folderName);
  EXPECT_EQ(a.fldQxItemId, b.fldQxItemId);
  EXPECT_EQ(a.fldQxItemPid, b.fldQxItemPid);
  EXPECT_EQ(a.fldQxClassName, b.fldQxClassName);
  EXPECT_EQ(a.docQxClassName, b.docQxClassName);
  EXPECT_EQ(a.attrExtCount, b.attrExtCount);
  EXPECT_EQ(a.pagesPerQxdoc, b.pagesPerQxdoc);
  EXPECT_EQ(a.thumbCreate, b.thumbCreate);
  EXPECT_EQ(a.thumbScale, b.thumbScale);
  EXPECT_EQ(a.thumbAll, b.thumbAll);
  EXPECT_EQ(a.thumbEndPage, b.thumbEndPage);
  EXPECT_EQ(a.dlls, b.dlls);
  EXPECT_EQ(a.mappings, b.mappings);
  // The comment in FolderDesc must mirror the folder name. It is rebuilt from its pointer and
  // length, so the check does not lean on a terminator, and only a, the folder read back, is
  // examined.
  EXPECT_EQ(std::string(a.FolderDesc.FolderComment, a.FolderDesc.FolderCommentLen), a.folderName);
}

// Starts from a default folder, so whatever the reader does not fill in shows as a default.
QelncFolderInfo readBack(const std::string& server, uint32_t id) {
  QelncFolderInfo r = qelnc::newFolder(id, QelncOptions{});
  qelnc::readFolderKey(server, &r);
  return r;
}

TEST(RepositoryFolderKey, RoundTripKeepsEveryValueAndTwelveMappingsInOrder) {
  const QelncFolderInfo r = sample(4100);
  ASSERT_EQ(qelnc::writeFolderKey("LIB1", r), 0);
  // The registry enumerates "10" before "2"; the reader orders by number.
  std::vector<std::string> names;
  Registry::machine().subkeys(qelnc::folderKey("LIB1", 4100) + "\\salqx", &names);
  // An ASSERT, because the next line indexes into the list. Text order runs "0", "1", "10", "11",
  // "2", which puts "10" at index 2.
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[2], "10");
  expectSame(readBack("LIB1", 4100), r);
}

// With the first library gone, the second one moves from number 1 to 0. A rewrite that only
// overwrote keys would leave the old "1" behind, and the next read would find a library too many.
TEST(RepositoryFolderKey, RewriteRenumbersAndLeavesNoOldEntry) {
  QelncFolderInfo r = sample(4101);
  ASSERT_EQ(qelnc::writeFolderKey("LIB1", r), 0);
  r.dlls.erase(r.dlls.begin());
  r.mappings.resize(1);
  ASSERT_EQ(qelnc::writeFolderKey("LIB1", r), 0);
  std::vector<std::string> names;
  Registry::machine().subkeys(qelnc::folderKey("LIB1", 4101) + "\\dlls", &names);
  EXPECT_EQ(names, std::vector<std::string>{"0"});
  expectSame(readBack("LIB1", 4101), r);
}

TEST(RepositoryFolderKey, VersionEightValuesAreWrittenBackAsRead) {
  QelncFolderInfo r = sample(4102);
  ASSERT_EQ(qelnc::writeFolderKey("LIB1", r), 0);
  const std::string key = qelnc::folderKey("LIB1", 4102);
  Registry& reg = Registry::machine();
  // What the version-8 cabinet adds to the same key.
  reg.setString(key, "fldQxItemPid", "QP1.QI000000000001.100.1.LIB1");
  reg.setDword(key, "attrExtCount", 5);
  // Only mapping 1 and library 0 get the extra values; their neighbours go without, so the test
  // also sees whether absence survives.
  reg.setString(key + "\\salqx\\1", "qxDefault", "none");
  reg.setDword(key + "\\dlls\\0", "textEnable", 1);
  QelncFolderInfo again = readBack("LIB1", 4102);
  ASSERT_EQ(again.mappings[1].qxDefault, std::optional<std::string>("none"));
  EXPECT_FALSE(again.mappings[0].qxDefault.has_value());
  ASSERT_EQ(again.dlls[0].textEnable, std::optional<uint32_t>(1));
  // An unrelated change forces a full rewrite, which has to carry the extra values along.
  again.folderName = "renamed";
  ASSERT_EQ(qelnc::writeFolderKey("LIB1", again), 0);
  const QelncFolderInfo third = readBack("LIB1", 4102);
  expectSame(third, again);
  std::string def;
  EXPECT_EQ(reg.getString(key + "\\salqx\\1", "qxDefault", &def), qelreg::kOk);
  EXPECT_EQ(def, "none");
  // A mapping read without a default must be written without one, not with an empty string.
  EXPECT_NE(reg.getString(key + "\\salqx\\0", "qxDefault", &def), qelreg::kOk);
}

// In the registry a key with a name but none of the head values is treated as no folder at all, so
// even the name "half" is dropped. A settings-file section is handled differently: there each
// missing number takes its own default.
TEST(RepositoryFolderKey, KeyWithoutHeadValuesLoadsDefaults) {
  const std::string key = qelnc::folderKey("LIB1", 4103);
  Registry::machine().setString(key, "folderName", "half");
  const QelncFolderInfo r = readBack("LIB1", 4103);
  EXPECT_EQ(r.folderName, "");
  EXPECT_EQ(r.NextDocId, 1u);
  EXPECT_EQ(r.FolderDesc.FolderID, 4103u);
}

TEST(RepositoryFolderKey, AFailingWriteLeavesNothing) {
  // Returning true makes the operation fail. The hook acts on the whole registry, so it is taken
  // off again before the checks and before other tests run.
  Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "qxAttr";
  });
  const int rc = qelnc::writeFolderKey("LIB1", sample(4104));
  Registry::setFaultHook(nullptr);
  EXPECT_NE(rc, 0);
  // The key itself must be gone, not just the value that failed; a half-written folder would
  // otherwise be found on the next read.
  EXPECT_NE(Registry::machine().openKey(qelnc::folderKey("LIB1", 4104)), qelreg::kOk);
}

TEST(RepositorySettingsSection, RoundTripAndMissingNumbersTakeDefaults) {
  QelncFolderInfo r = sample(5000);
  r.mappings[3].qxDefault = "x";
  // A 0 that is present must come back as 0 and not as an absent value, which expectSame can tell
  // apart because the field is an optional.
  r.dlls[1].textEnable = 0;
  qelini::Profile p;
  qelnc::writeFolderSection(p, "srv1", r);
  QelncFolderInfo back = qelnc::newFolder(5000, QelncOptions{});
  qelnc::readFolderSection(p, "QXFolder_5000_srv1", &back);
  expectSame(back, r);

  // Only the name is given, so every number checked below has to come from the defaults.
  const qelini::Profile sparse = qelini::Profile::parse("[QXFolder_5001_srv1]\nfolderName=a\n");
  QelncFolderInfo d = qelnc::newFolder(5001, QelncOptions{});
  qelnc::readFolderSection(sparse, "QXFolder_5001_srv1", &d);
  EXPECT_EQ(d.thumbScale, 10u);
  EXPECT_EQ(d.thumbCreate, 1u);
  EXPECT_EQ(d.thumbEndPage, 1u);
  EXPECT_EQ(d.targetDataFormatC, 12u);
  EXPECT_EQ(d.NextDocId, 1u);
}

// Both writes go to the same section of one profile. Entries of the first, longer write must not
// be read as part of the second: 1 library and 2 mappings are expected, not 2 and 12.
TEST(RepositorySettingsSection, ShorterListOverAnOlderSectionEndsThere) {
  qelini::Profile p;
  qelnc::writeFolderSection(p, "srv1", sample(5002));
  QelncFolderInfo fewer = sample(5002);
  fewer.dlls.resize(1);
  fewer.mappings.resize(2);
  qelnc::writeFolderSection(p, "srv1", fewer);
  QelncFolderInfo back = qelnc::newFolder(5002, QelncOptions{});
  qelnc::readFolderSection(p, "QXFolder_5002_srv1", &back);
  EXPECT_EQ(back.dlls.size(), 1u);
  EXPECT_EQ(back.mappings.size(), 2u);
}

// The id runs up to the second underscore and the server name ends at a blank, so "srv1 x" gives
// "srv1".
TEST(RepositorySettingsSection, SectionNames) {
  uint32_t id = 0;
  std::string server;
  EXPECT_TRUE(qelnc::parseSectionName("QXFolder_5000_srv1 x", &id, &server));
  EXPECT_EQ(id, 5000u);
  EXPECT_EQ(server, "srv1");
  // In turn: nothing after the prefix, an id that is no number, no server part, an id beyond 32
  // bits, another prefix, and an empty server name.
  for (const char* bad : {"QXFolder_", "QXFolder_x_s", "QXFolder_12", "QXFolder_99999999999_s",
                          "Folder5000", "QXFolder_1_"}) {
    EXPECT_FALSE(qelnc::parseSectionName(bad, &id, &server)) << bad;
  }
}

// next is both input and output: the search starts there and leaves it one past the id it found.
// Ids run from 4096 to 8191, and a search that reaches the end goes on from 4096.
TEST(RepositoryFolderList, NumberSearch) {
  struct Case {
    const char* name;
    std::vector<uint32_t> taken;
    uint32_t next;
    bool found;
    uint32_t id;
    uint32_t nextAfter;
  };
  std::vector<uint32_t> from4100;
  for (uint32_t n = 4100; n <= 8191; ++n) from4100.push_back(n);
  // The two loops together take all 4096 ids, so the last case can only end if the search stops
  // after one full round.
  std::vector<uint32_t> all = from4100;
  for (uint32_t n = 4096; n < 4100; ++n) all.push_back(n);
  const Case cases[] = {
      {"start raised to 4096", {4096, 4097}, 0, true, 4098, 4099},
      {"wraps round to 4096", from4100, 8192, true, 4096, 4097},
      {"wraps round from the middle", from4100, 5000, true, 4096, 4097},
      {"every id taken", all, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    QelncFolderList list;
    uint32_t dummy = 0;
    for (uint32_t n : c.taken) {
      QelncFolderInfo r;
      r.id = n;
      // Not written: the search only reads the list.
      const_cast<std::map<uint32_t, QelncFolderInfo>&>(list.folders()).emplace(n, r);
    }
    uint32_t next = c.next, id = 0;
    EXPECT_EQ(list.getNextFolderId(&next, &id), c.found) << c.name;
    // When nothing is free, only the return value is checked, not what is left in next and id.
    if (c.found) {
      EXPECT_EQ(id, c.id) << c.name;
      EXPECT_EQ(next, c.nextAfter) << c.name;
    }
    (void)dummy;
  }
}

TEST(RepositoryFolderList, AddDeleteAndFindByItemId) {
  QelncOptions o;
  ASSERT_EQ(qelnc::writeFolderKey("LIB2", sample(4096)), 0);
  QelncFolderList list;
  ASSERT_TRUE(list.initList("LIB2", o));
  // The search starts from 0, is raised to 4096, finds that id taken by the folder written above
  // and settles on 4097.
  uint32_t next = 0;
  QelncFolderInfo fresh = qelnc::newFolder(0, o);
  fresh.fldQxItemId = "QI000000000009";
  EXPECT_EQ(list.addFolder(fresh, &next), 0);
  ASSERT_TRUE(list.containsFolder(4097));
  EXPECT_EQ(list.findFolderByItemId("QI000000000009")->id, 4097u);
  // One character short of a stored id: the match must be on the whole id, not on a prefix.
  EXPECT_EQ(list.findFolderByItemId("QI00000000000"), nullptr);
  EXPECT_TRUE(list.deleteFolder(4096));
  // A second list is loaded from the registry, which shows that adding and deleting reached it and
  // did not just change the first list in memory.
  QelncFolderList again;
  ASSERT_TRUE(again.initList("LIB2", o));
  EXPECT_EQ(again.size(), 1u);
  EXPECT_FALSE(QelncFolderList().initList("NOSUCH", o));
}

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the path is returned. A file of the same name is replaced.
std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = qeldftest::scratch() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// One byte is enough: the import accepts this file as a conversion library, so it does not have to
// be loadable.
std::string libraryFile() {
  const std::string path = qeldftest::scratch() + "/conv.so";
  std::ofstream(path) << "x";
  return path;
}

// Folder 6000 exists and 6001 does not, so exactly one question is expected per pass, and it must
// name 6000.
TEST(RepositorySettingsImport, QuestionAnsweredBothWays) {
  QelncOptions o;
  QelncFolderInfo old = sample(6000);
  old.dlls.clear();
  ASSERT_EQ(qelnc::writeFolderKey("srv1", old), 0);
  const std::string file = writeFile("q.ini",
                                     "[QXFolder_6000_srv1]\nfolderName=new\n"
                                     "[QXFolder_6001_srv1]\nfolderName=other\n");
  // The refusal has to come first: it leaves 6000 as it was, which the second pass then
  // overwrites.
  for (bool ok : {false, true}) {
    std::vector<std::string> asked;
    qelnc::ImportResult result;
    ASSERT_EQ(qelnc::importFolders(file, o,
                                   [&](const std::string&, const std::string& text) {
                                     asked.push_back(text);
                                     return ok;
                                   },
                                   &result),
              0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("6000"), std::string::npos);
    EXPECT_EQ(readBack("srv1", 6000).folderName, ok ? "new" : old.folderName);
    // Overwriting replaces the folder as a whole. The section lists no mappings, so the old twelve
    // must be gone.
    if (ok) EXPECT_TRUE(readBack("srv1", 6000).mappings.empty());
    // A refusal skips only that folder: 6001 still counts, giving 1, and a yes gives 2.
    EXPECT_EQ(result.count, ok ? 2 : 1) << ok;
    // Without this the second pass would find 6001 registered and ask twice.
    Registry::machine().deleteTree(qelnc::folderKey("srv1", 6001));
  }
}

// All cases go into one file, so the test also shows that a refused section does not stop those
// after it. A message of 0 marks a section that must be accepted. 2147483648 is one above the
// highest id, 70000 lies above the limit of 65535, and five libraries are one more than a folder
// holds.
TEST(RepositorySettingsImport, RefusalTable) {
  const std::string lib = libraryFile();
  struct Case {
    const char* section;
    const char* keys;
    int message;
  };
  const Case cases[] = {
      {"QXFolder_7000_srv1", "thumbScale=25\n", 0},
      {"QXFolder_0_srv1", "", QELNC_IDS_BAD_FOLDER_ID},
      {"QXFolder_2147483648_srv1", "", QELNC_IDS_BAD_FOLDER_ID},
      {"QXFolder_30001_srv1", "", QELNC_IDS_RESERVED_FOLDER},
      {"QXFolder_7001_srv1", "thumbScale=0\n", QELNC_IDS_BAD_THUMB_SCALE},
      {"QXFolder_7002_srv1", "thumbEndPage=70000\n", QELNC_IDS_BAD_THUMB_END},
      {"QXFolder_7003_srv1", "targetDataFormatB=2\n", QELNC_IDS_BAD_MODES},
      {"QXFolder_7004_srv1", "targetDataFormatC=9\n", QELNC_IDS_BAD_MODES},
      {"QXFolder_7005_srv1", "filename0=/no/such.so\n", QELNC_IDS_BAD_LIBRARY},
      {"QXFolder_7006_srv1", "filename0=%L\nfilename1=%L\nfilename2=%L\nfilename3=%L\nfilename4=%L\n",
       QELNC_IDS_TOO_MANY_LIBRARIES},
      {"QXFolder_7007_srv1", "filename0=%L\n", 0},
  };
  std::string text;
  for (const Case& c : cases) {
    std::string keys = c.keys;
    // Puts the library's path in place of each %L. The loop ends because every round removes one
    // mark, which holds as long as the path contains no %L of its own.
    for (size_t p; (p = keys.find("%L")) != std::string::npos;) keys.replace(p, 2, lib);
    text += "[" + std::string(c.section) + "]\nfolderName=f\n" + keys;
  }
  // A file-cabinet folder's number is another cabinet's.
  Registry::machine().createKey(
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet\\"
      "Folder List\\7008");
  text += "[QXFolder_7008_srv1]\nfolderName=f\n";
  qelnc::ImportResult result;
  ASSERT_EQ(qelnc::importFolders(writeFile("r.ini", text), QelncOptions{},
                                 [](const std::string&, const std::string&) { return true; },
                                 &result),
            0);
  // Just 7000 and 7007 are accepted. Refusals do not turn the return code into an error; they are
  // found in the result.
  EXPECT_EQ(result.count, 2);
  std::map<std::string, int> refused;
  for (const auto& r : result.refused) refused[r.section] = r.messageId;
  for (const Case& c : cases) {
    if (c.message == 0) {
      EXPECT_EQ(refused.count(c.section), 0u) << c.section;
    } else {
      // A section that was not refused yields 0 here, so a missing refusal fails the comparison
      // too.
      EXPECT_EQ(refused[c.section], c.message) << c.section;
    }
  }
  EXPECT_EQ(refused["QXFolder_7008_srv1"], QELNC_IDS_RESERVED_FOLDER);
  EXPECT_EQ(readBack("srv1", 7000).thumbScale, 25u);
  EXPECT_EQ(readBack("srv1", 7007).dlls.size(), 1u);
  EXPECT_NE(qelnc::refusalText(result).find("QXFolder_7001_srv1 (7001)"), std::string::npos);
}

// Unlike the write of a new folder, a failed overwrite has to leave the earlier folder complete.
// The import still returns 0 and reports the section as refused.
TEST(RepositorySettingsImport, FailedWriteIsReportedAndOldFolderStays) {
  ASSERT_EQ(qelnc::writeFolderKey("srv2", sample(7100)), 0);
  Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "thumbAll";
  });
  qelnc::ImportResult result;
  const int rc = qelnc::importFolders(
      writeFile("w.ini", "[QXFolder_7100_srv2]\nfolderName=new\n"), QelncOptions{},
      [](const std::string&, const std::string&) { return true; }, &result);
  // Taken off before the checks, so that a failed one cannot leave the hook in place.
  Registry::setFaultHook(nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(result.count, 0);
  ASSERT_EQ(result.refused.size(), 1u);
  EXPECT_EQ(result.refused[0].messageId, QELNC_IDS_NOT_WRITTEN);
  expectSame(readBack("srv2", 7100), sample(7100));
}

// The export is given no server name and must find both servers itself. The file already holds a
// section of another kind, which has to survive.
TEST(RepositorySettingsExport, EveryServerAndOtherSectionsKept) {
  ASSERT_EQ(qelnc::writeFolderKey("srvA", sample(4200)), 0);
  ASSERT_EQ(qelnc::writeFolderKey("srvB", sample(4201)), 0);
  const std::string file = writeFile("e.ini", "[Folder1]\nFolderID=1\n");
  int count = -1;
  ASSERT_EQ(qelnc::exportFolders(file, QelncOptions{}, &count), 0);
  qelini::Profile p;
  ASSERT_EQ(qelini::load(file, &p), 0);
  EXPECT_TRUE(p.hasSection("Folder1"));
  EXPECT_TRUE(p.hasSection("QXFolder_4200_srvA"));
  EXPECT_TRUE(p.hasSection("QXFolder_4201_srvB"));
  // Not an exact count, since folders written by other tests in the same process may be exported
  // as well.
  EXPECT_GE(count, 2);
  EXPECT_EQ(qelnc::exportFolders(qeldftest::scratch() + "/no/such/dir/x.ini", QelncOptions{},
                                 &count),
            QELDF_RC_DISK_FULL);
  // count still held the earlier total, so 0 shows that a failed export resets it.
  EXPECT_EQ(count, 0);
}

TEST(RepositoryOptions, ConvInNumericOrderAndThePasswordNeverWritten) {
  Registry& reg = Registry::machine();
  const std::string conv = std::string(kQelncCabinetKey) + "\\Conv";
  // Leaving out cls writes an entry without a class value.
  auto entry = [&](const char* name, uint32_t format, std::optional<uint32_t> cls) {
    reg.setDword(conv + "\\" + name, "salDataFormat", format);
    if (cls) reg.setDword(conv + "\\" + name, "qxContentCls", *cls);
  };
  entry("10", 1600, 99);
  entry("2", 1600, 98);         // comes before "10"
  entry("3", 1400, std::nullopt);  // no class: not in the list
  entry("x", 1017, 5);
  QelncOptions o;
  o.Password.assign("never-stored");
  o.LastServer = "LIB9";
  o.LastUser = "me";
  // The options saved here did not set up the Conv entries, so finding them afterwards also shows
  // that saving leaves those keys alone.
  ASSERT_EQ(qelnc::saveOptions(o), 0);
  QelncOptions back;
  ASSERT_EQ(qelnc::loadOptions(&back), 0);
  ASSERT_EQ(back.conversions.size(), 3u);
  // Numeric order puts "2" before "10", and the name that is no number, "x", comes last. Text
  // order would have put 99 first.
  EXPECT_EQ(back.conversions[0].qxContentCls, 98u);
  EXPECT_EQ(back.conversions[1].qxContentCls, 99u);
  EXPECT_EQ(back.conversions[2].salDataFormat, 1017u);
  // Format 1600 occurs twice and the first entry in the list decides, which is why the order
  // matters. A format without an entry gives 0.
  EXPECT_EQ(qelnc::conversionClass(back.conversions, 1600), 98u);
  EXPECT_EQ(qelnc::conversionClass(back.conversions, 1400), 0u);
  EXPECT_EQ(back.LastServer, "LIB9");
  EXPECT_EQ(back.LastUser, "me");
  EXPECT_TRUE(back.Password.empty());
  EXPECT_FALSE(back.TempDirectory.empty());
  std::vector<qelreg::ValueInfo> values;
  reg.values(kQelncCabinetKey, &values);
  // An empty password after loading would not prove enough, so the names of the stored values are
  // searched as well.
  for (const auto& v : values) EXPECT_NE(v.name, "Password");
}

TEST(RepositoryTexts, CabinetResultsAndCutting) {
  char buf[128];
  EXPECT_EQ(qelnc::cabinetErrorText(2012, buf, sizeof buf), buf);
  EXPECT_EQ(std::string(buf), qelnc::text(QELNC_IDS_LOGON_CANCELLED));
  EXPECT_EQ(qelnc::cabinetErrorText(902, buf, sizeof buf), nullptr);
  char small[6];
  // Filled with a non-zero byte, so a terminator found at index 5 must have been written by the
  // call.
  std::memset(small, 'x', sizeof small);
  qelnc::cabinetErrorText(2001, small, sizeof small);
  EXPECT_EQ(std::strlen(small), 5u);
}

}  // namespace
