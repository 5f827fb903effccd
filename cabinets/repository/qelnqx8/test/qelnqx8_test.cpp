// The version-8 repository cabinet in the test's process, against a seeded repository: the
// logon through an injected provider, stores that become one document item with its parts and
// values, checked in and filed; the part count check, a refused value, a failed check-out
// after the item was made, the comment's elements, the defaults of required attributes, a
// folder without an item PID; no temporary file stays. The shared folder record across both
// cabinets, the refusal to open beside the other repository cabinet, and the error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "qeldf.h"
#include "qeldftest.h"
#include "qelncfld.h"
#include "qelncone.h"
#include "qelnctxt.h"
#include "qelnqxcon.h"
#include "qelnqxdoc.h"
#include "qelnqxerr.h"
#include "qelnqxlgn.h"
#include "qelnqxfld.h"
#include "qelnqxtxt.h"
#include "qelreg.h"
#include "qelrepo.h"
#include "qelwqfixture.h"

namespace {

using namespace qelnqx;

// Drives the cabinet through its exported store calls and then looks into the repository itself to
// see what was left there. The fixture's tests build a folder record, write it to the registry,
// open the cabinet and store a TIFF, then compare the items, parts, values, filed count and
// temporary files with what the store returned. Faults, the logon provider and the registry belong
// to the process, so a test that changes them must have them put back before the next one. The
// tests outside the fixture check records, value building and error texts without a store.
constexpr char kServer[] = "LIB8";
constexpr char kPassword[] = "pw8-Secret1";

// Dept is the one attribute marked required, so a store into Docs needs a value for it from the
// folder's mappings. The user warn2 has the same password as op but logs on with a warning.
std::string seedText() {
  return std::string("qelrepo-seed 1\nserver \"") + kServer + "\"\n" +
         "user \"op\" password \"" + kPassword + "\" iterations 1000\n"
         "user \"warn2\" password \"" + kPassword + "\" warning 3355 warning 2 iterations 1000\n"
         "attribute 1 \"Owner\" vstring length 40\n"
         "attribute 2 \"DocNo\" long\n"
         "attribute 3 \"Pages\" short\n"
         "attribute 4 \"Note\" vstring length 40\n"
         "attribute 5 \"C0\" vstring length 40\n"
         "attribute 6 \"C1\" vstring length 40\n"
         "attribute 7 \"C2\" vstring length 40\n"
         "attribute 8 \"Dept\" vstring length 40\n"
         "attribute 9 \"Name\" vstring length 40\n"
         "itemtype 100 \"Docs\" part \"KQRBASE\"\nattr \"Owner\"\nattr \"DocNo\"\nattr \"Pages\"\n"
         "attr \"Note\"\nattr \"C0\"\nattr \"C1\"\nattr \"C2\"\nattr \"Dept\" required\n"
         "itemtype 101 \"Binder\" part \"KQRBASE\"\nattr \"Name\"\n";
}

qelrepo::Repository& repo() { return qelrepo::Repository::process(); }

// Stands in for the logon dialog: it connects and fills in the settings as a logon would. A failed
// connection is reported as a cancelled logon, which keeps the cabinet from opening.
int fixtureLogon(QelncOptions* settings, intptr_t) {
  int32_t code = 0;
  if (QX_connect(kServer, "op", kPassword, &code) != 0) return QELDF_RC_LOGON_CANCELLED;
  settings->LastServer = kServer;
  settings->LastUser = "op";
  settings->Password.assign(kPassword);
  return 0;
}

// Keeps the item id but not the PID, so code that deletes a document has to inspect it again to
// get one.
struct Doc {
  std::string id;
  std::vector<qelrepo::Value> values;
  std::vector<qelrepo::PartInfo> parts;
};

// Reads the repository directly and not through the cabinet, so it also shows items that a failed
// store left behind. The Binder items made by SetUp are passed over by the kind and type test.
std::vector<Doc> documents() {
  std::vector<qelrepo::ItemInfo> items;
  EXPECT_TRUE(repo().listItems(kServer, &items).ok());
  std::vector<Doc> out;
  for (const auto& i : items) {
    if (i.kind != qelrepo::kDocument || i.typeName != "Docs") continue;
    Doc d{i.itemId, {}, {}};
    qelrepo::ItemInfo info;
    std::vector<std::string> members;
    EXPECT_TRUE(repo().inspect(kServer, i.itemId, &info, &d.values, &d.parts, &members).ok());
    out.push_back(std::move(d));
  }
  return out;
}

// Tells two kinds of absence apart: "(none)" is an attribute the item has without a value,
// "(missing)" a name the item does not have at all.
std::string value(const Doc& d, const char* name) {
  for (const auto& v : d.values) {
    if (v.name == name) return v.present ? v.text : "(none)";
  }
  return "(missing)";
}

// (part number, MIME id, part type) of each part.
std::vector<std::tuple<uint32_t, int, std::string>> partsOf(const Doc& d) {
  std::vector<std::tuple<uint32_t, int, std::string>> out;
  for (const auto& p : d.parts) out.emplace_back(p.number, p.mimeId, p.partType);
  return out;
}

class Qx8Cabinet : public ::testing::Test {
 protected:
  // The repository is seeded once for all the fixture's tests, so documents would pile up from
  // test to test if TearDown did not delete them.
  static void SetUpTestSuite() { ASSERT_TRUE(repo().seed(seedText()).ok()); }

  // Each test gets its own Binder item and an emptied temporary directory, so the filed count and
  // the file count both start from 0.
  void SetUp() override {
    setLogonProvider(fixtureLogon);
    int32_t code = 0;
    ASSERT_EQ(QX_connect(kServer, "op", kPassword, &code), 0);
    ASSERT_EQ(QX_createFolder("Binder", {{"Name", "inbox"}}, &folderItem_, &code), 0);
    temp_ = qeldftest::freshDir("temp");
  }

  void TearDown() override {
    qelDfTermFIO();
    // Faults are cleared before the deletions below; a deleteItem fault still set would have them
    // refused and leave documents for the next test to count.
    qelrepo::setFault(std::nullopt);
    qelrepo::setShortPartCount(false);
    qelreg::Registry::machine().setDword(kQxCabinetKey, kQxPartsValidation, 0);
    setLogonProvider(nullptr);
    int32_t code = 0;
    // Connects afresh, since the cabinet has just been closed and the test may have left any state
    // of connection.
    QX_connect(kServer, "op", kPassword, &code);
    for (const Doc& d : documents()) {
      qelrepo::ItemInfo info;
      std::vector<qelrepo::Value> v;
      std::vector<qelrepo::PartInfo> p;
      std::vector<std::string> m;
      repo().inspect(kServer, d.id, &info, &v, &p, &m);
      QX_deleteItem({d.id, info.pid}, &code);
    }
    QX_disconnect(&code);
  }

  // Folder 5000 of LIB8: Docs filed into the folder item, then the cabinet opened.
  QelncFolderInfo folder(uint32_t pagesPerQxdoc) {
    QelncOptions o;
    QelncFolderInfo f = qelnc::newFolder(5000, o);
    f.folderName = "Repository inbox";
    f.fldQxItemId = folderItem_.itemId;
    f.fldQxItemPid = folderItem_.pid;
    f.fldQxClassName = "Binder";
    f.docQxClassName = "Docs";
    // Matches the three elements mapped below, comment.0 to comment.2.
    f.attrExtCount = 3;
    // 0 puts all the pages of a store into one item, while 1 makes an item for each page: three
    // pages give one document or three.
    f.pagesPerQxdoc = pagesPerQxdoc;
    f.targetDataFormatB = 1;
    f.targetDataFormatC = 10;
    // Each mapping is an input attribute, a repository attribute and a default. Dept has no input
    // attribute, so it can only get its default, and Pages is left out on purpose so that a test
    // can see it stay unset.
    f.mappings = {{"owner", "Owner", ""},        {"documentID", "DocNo", ""},
                  {"comment", "Note", ""},       {"comment.0", "C0", ""},
                  {"comment.1", "C1", ""},       {"comment.2", "C2", ""},
                  {"", "Dept", "general"}};
    return f;
  }
  // Both registry writes come before qelDfInitFIO, so the cabinet opens with this record and this
  // temporary directory. A failed ASSERT here returns from open only, not from the calling test.
  void open(const QelncFolderInfo& f) {
    ASSERT_EQ(qelnc::writeFolderKey(kServer, f), 0);
    qelreg::Registry::machine().setString(kQelncCabinetKey, "TempDirectory", temp_);
    ASSERT_EQ(qelDfInitFIO(), 0);
  }

  // Runs the three calls of a store in their order, stopping at the first that fails and returning
  // its code; the handle from the first call ties them together. The lengths are passed explicitly
  // because TIFF data holds zero bytes.
  int store(uint32_t format, const std::string& data, const std::string& comment, int* docId) {
    int handle = 0;
    int rc = qelDfStoreDoc(5000, &handle, nullptr, 1, nullptr, 0, "own", 3, comment.c_str(),
                           static_cast<int>(comment.size()));
    if (rc != 0) return rc;
    qelwdDBD dbd{};
    dbd.DataFormatCode = format;
    rc = qelDfStoreDDD(handle, nullptr, 0, &dbd);
    if (rc != 0) return rc;
    return qelDfStoreData(handle, Flags{1, 1, 1}, data.data(), static_cast<int>(data.size()),
                          docId);
  }

  // Counts the entries directly in the directory, without going into subdirectories.
  size_t tempFiles() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp_)) ++n;
    return n;
  }

  int32_t filedCount() {
    // Starting at -1 keeps a failed count from passing for an empty folder.
    int32_t count = -1, code = 0;
    EXPECT_EQ(QX_countFolderItems(folderItem_, &count, &code), 0);
    return count;
  }

  QxItemRef folderItem_;
  std::string temp_;
};

TEST_F(Qx8Cabinet, TwoPageDocumentBecomesOneCheckedInFiledItem) {
  QelncFolderInfo f = folder(0);
  f.thumbCreate = 0;
  open(f);
  int docId = 0;
  // The whole comment goes to Note with its quotes, while the split gives a, then b,c, then d: the
  // comma inside the quotes does not divide, and the quotes are dropped.
  ASSERT_EQ(store(1011, qelwqtest::threePageTiff().substr(0), "a,\"b,c\",d", &docId), 0);
  EXPECT_EQ(docId, 1);
  const std::vector<Doc> docs = documents();
  ASSERT_EQ(docs.size(), 1u);
  // Mode 1: one single-page TIFF part per page, typed image/tiff (MIME id 1).
  EXPECT_EQ(partsOf(docs[0]), (std::vector<std::tuple<uint32_t, int, std::string>>{
                                  {1, 1, "KQRBASE"}, {2, 1, "KQRBASE"}, {3, 1, "KQRBASE"}}));
  EXPECT_EQ(value(docs[0], "Owner"), "own");
  EXPECT_EQ(value(docs[0], "DocNo"), "1");
  EXPECT_EQ(value(docs[0], "Note"), "a,\"b,c\",d");
  EXPECT_EQ(value(docs[0], "C0"), "a");
  EXPECT_EQ(value(docs[0], "C1"), "b,c");
  EXPECT_EQ(value(docs[0], "C2"), "d");
  EXPECT_EQ(value(docs[0], "Dept"), "general");  // the required attribute's default
  EXPECT_EQ(value(docs[0], "Pages"), "(none)");   // not mapped: left unset
  EXPECT_EQ(filedCount(), 1);
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(Qx8Cabinet, ThumbnailsAndALibraryPartStayUntilTheEnd) {
  QelncFolderInfo f = folder(0);
  // The 4 is the MIME id that the library's parts carry, and the closing 1 is the text flag that
  // gives them the part type KQRBASETEXT. thumbCreate keeps the value from newFolder, which makes
  // a thumbnail; tests that want nothing but page parts set it to 0.
  f.dlls = {{QELNQX_TCONV_SO, 4, 0, "p", 1}};
  // Has to run before open, which writes the record to the registry.
  qelnc::assignPartIds(&f);
  open(f);
  int docId = 0;
  ASSERT_EQ(store(1011, qelwqtest::threePageTiff(), "note", &docId), 0);
  const std::vector<Doc> docs = documents();
  ASSERT_EQ(docs.size(), 1u);
  // Pages, the first page's thumbnail (image/jpeg, id 3), and the library output of each page
  // as a text part with its MIME id.
  const auto parts = partsOf(docs[0]);
  // Three pages, one thumbnail and three library outputs make 7. Pages are numbered from 1, the
  // thumbnail has 65536 and the first library output 131072, so the ranges do not meet.
  EXPECT_EQ(parts.size(), 7u);
  EXPECT_NE(std::find(parts.begin(), parts.end(), std::make_tuple(65536u, 3, std::string("KQRBASE"))),
            parts.end());
  EXPECT_NE(std::find(parts.begin(), parts.end(),
                      std::make_tuple(131072u, 4, std::string("KQRBASETEXT"))),
            parts.end());
  for (const auto& p : docs[0].parts) EXPECT_GT(p.size, 0) << p.number;  // read at check-in
  EXPECT_EQ(tempFiles(), 0u);
}

// Makes a store fail in a different way for each case and demands the same outcome: the expected
// code, no document, nothing filed and no temporary file.
TEST_F(Qx8Cabinet, FailuresLeaveNoItemAndNoFile) {
  struct Case {
    const char* what;
    std::function<void(QelncFolderInfo*)> setup;
    int rc;
  };
  // A setup either changes the folder record or sets a process-wide switch. For the SHORT case,
  // 70000 is beyond 32767, the largest signed 16-bit value. The record without an item PID must
  // end in the filing code, not the creation code.
  const Case cases[] = {
      {"short part count",
       [](QelncFolderInfo*) {
         qelreg::Registry::machine().setDword(kQxCabinetKey, kQxPartsValidation, 1);
         qelrepo::setShortPartCount(true);
       },
       QELDF_RC_REPO_DOC_CREATE},
      {"SHORT out of range",
       [](QelncFolderInfo* f) { f->mappings.push_back({"", "Pages", "70000"}); }, kQxBadValue},
      {"check-out after the item was made",
       [](QelncFolderInfo*) { qelrepo::setFault(qelrepo::Fault{"hold", 1, qelrepo::kDatabase, "held"}); },
       QELDF_RC_REPO_DOC_CREATE},
      {"a part refused at check-in", [](QelncFolderInfo*) { qelrepo::setFault(qelrepo::Fault{"storePart", 2, qelrepo::kDatabase, "no"}); },
       QELDF_RC_REPO_DOC_CREATE},
      {"folder written by the version-7 cabinet",
       [](QelncFolderInfo* f) { f->fldQxItemPid.reset(); }, QELDF_RC_REPO_DOC_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelncFolderInfo f = folder(0);
    f.thumbCreate = 0;
    // Comes after the common settings and before open, so that a change to the record still
    // reaches the registry.
    c.setup(&f);
    // Removes what the previous case wrote. Otherwise the case that resets the item PID could
    // still find the earlier PID in the key.
    qelreg::Registry::machine().deleteTree(qelnc::folderKey(kServer, 5000));
    open(f);
    int docId = 0;
    EXPECT_EQ(store(1011, qelwqtest::threePageTiff(), "n", &docId), c.rc);
    // The switches go back before the checks, because those call the repository too and should not
    // run into the fault.
    qelrepo::setFault(std::nullopt);
    qelrepo::setShortPartCount(false);
    qelreg::Registry::machine().setDword(kQxCabinetKey, kQxPartsValidation, 0);
    EXPECT_TRUE(documents().empty());
    EXPECT_EQ(filedCount(), 0);
    EXPECT_EQ(tempFiles(), 0u);
    // The next case opens the cabinet again, so it is closed here; the connection is then renewed
    // to give each case the state that SetUp left.
    qelDfTermFIO();
    int32_t code = 0;
    QX_connect(kServer, "op", kPassword, &code);
  }
  char buf[512];
  ASSERT_NE(qelDfGetErrorMsg(kQxBadValue, buf, sizeof buf), nullptr);
}

// With one page per item, the three pages become three documents. The filing is refused during the
// store, and none of the three may remain, whichever of them were already complete.
TEST_F(Qx8Cabinet, ALaterGroupFailingDeletesTheEarlierDocumentsToo) {
  QelncFolderInfo f = folder(1);
  f.thumbCreate = 0;
  open(f);
  qelrepo::setFault(qelrepo::Fault{"setMembers", 3, qelrepo::kDatabase, "refused"});
  int docId = 0;
  EXPECT_EQ(store(1011, qelwqtest::threePageTiff(), "n", &docId), QELDF_RC_REPO_DOC_FILE);
  qelrepo::setFault(std::nullopt);
  EXPECT_TRUE(documents().empty());
  EXPECT_EQ(tempFiles(), 0u);
  // The operation log names the store's failure with the cabinet's text.
  EXPECT_NE(qeldftest::traceText().find(qelnc::text(QELNC_IDS_ERR_2001 + 1)), std::string::npos);
}

// Two failures at once: the library makes the store fail, and the repository then refuses to
// delete the item already made. The store must return the first failure's 552, and the item left
// behind must be traceable through the log.
TEST_F(Qx8Cabinet, UndeletableItemIsNamedInTheOperationLog) {
  QelncFolderInfo f = folder(0);
  f.thumbCreate = 0;
  f.dlls = {{QELNQX_TCONV_SO, 4, 0x20000, "fail", 0}};  // the library refuses: 552
  open(f);
  qelrepo::setFault(qelrepo::Fault{"deleteItem", 0, qelrepo::kDatabase, "refused"});
  int docId = 0;
  EXPECT_EQ(store(1011, qelwqtest::threePageTiff(), "n", &docId), 552);
  qelrepo::setFault(std::nullopt);
  const std::vector<Doc> docs = documents();
  ASSERT_EQ(docs.size(), 1u);  // the one the repository would not delete
  const std::string trace = qeldftest::traceText();
  const size_t at = trace.find("L100 qelncstr");
  ASSERT_NE(at, std::string::npos) << trace;
  // The search starts at the marker, so an id logged earlier in the trace does not count.
  EXPECT_NE(trace.find(docs[0].id, at), std::string::npos);
  EXPECT_EQ(tempFiles(), 0u);
}

// An entry for the other cabinet's module in the cabinet list is enough to have the open refused.
// The provider only records that it was called, which shows that the check comes before the
// operator is asked for anything.
TEST_F(Qx8Cabinet, BothRepositoryCabinetsRegisteredNeitherOpens) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  const std::string entry = qelreg::joinKey(kQelncCabinetListKey, "7");
  ASSERT_EQ(reg.setString(entry, "Path", "/opt/qel/cabinets/qelncab.so"), qelreg::kOk);
  bool asked = false;
  setLogonProvider([&](QelncOptions*, intptr_t) {
    asked = true;
    return 0;
  });
  EXPECT_EQ(qelDfInitFIO(), kQelncRcOtherCabinet);
  EXPECT_FALSE(asked);  // refused before the logon
  EXPECT_NE(qeldftest::traceText().find(qelnc::text(QELNC_IDS_OTHER_CABINET)), std::string::npos);
  // The entry is taken out again, since any later test that opens the cabinet would be refused as
  // well.
  reg.deleteTree(entry);
  EXPECT_TRUE(qelnc::cabinetRegistered(kQelncVersion8Stem) == false);
}

TEST_F(Qx8Cabinet, CancelledLogonLeavesTheCabinetClosedAndSaysSo) {
  setLogonProvider([](QelncOptions*, intptr_t) { return QELDF_RC_LOGON_CANCELLED; });
  // The provider's code comes back unchanged, and a store tried afterwards gets no handle.
  EXPECT_EQ(qelDfInitFIO(), QELDF_RC_LOGON_CANCELLED);
  int handle = 0;
  EXPECT_EQ(qelDfStoreDoc(5000, &handle, nullptr, 1, nullptr, 0, "", 0, "", 0),
            QELDF_RC_NO_HANDLE);
  EXPECT_NE(qeldftest::traceText().find(qelnc::text(QELNC_IDS_LOGON_CANCELLED)), std::string::npos);
  setLogonProvider(nullptr);
  EXPECT_EQ(qelDfInitFIO(), QELDF_RC_LOGON_CANCELLED);  // no application: nobody can answer
}

TEST_F(Qx8Cabinet, LogonWarningsLetTheOperatorInWhileConnected) {
  QelncOptions settings;
  settings.LastServer = kServer;
  // Forty characters is more than the model keeps: a remembered user name is cut to kUserMax, just
  // as a typed password is cut to kPasswordMax below.
  settings.LastUser = std::string(40, 'u');
  LogonModel model(settings);
  EXPECT_EQ(model.user().size(), kUserMax);
  model.setUser("op");
  model.setPassword(std::string(kPassword) + std::string(40, 'x'));
  EXPECT_EQ(model.password().size(), kPasswordMax);
  std::string text;
  // The padded password is wrong even after the cut, so the logon is refused. The message must not
  // repeat the password, and the same model can be submitted again once it is corrected.
  EXPECT_EQ(model.submit(&settings, &text), LogonModel::Outcome::Refused);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  model.setPassword(kPassword);
  EXPECT_EQ(model.submit(&settings, &text), LogonModel::Outcome::LoggedOn);
  EXPECT_EQ(settings.Password.text(), kPassword);
  // Warning 2: the connection stays, so the operator is let in with the warning shown.
  model.setUser("warn2");
  QelncOptions warned;
  // The password set for op is still in the model and is warn2's too. A warning counts as a logon:
  // the connection stays up and the settings are filled in, unlike after a refusal.
  EXPECT_EQ(model.submit(&warned, &text), LogonModel::Outcome::Warning);
  EXPECT_TRUE(QX_isConnected());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(warned.LastUser, "warn2");
}

// ---- The shared folder record in both cabinets ----

TEST(Qx8Record, FoldersOfEitherCabinetKeepEveryValue) {
  QelncOptions o;
  // Written by the version-7 cabinet: no version-8 value at all.
  QelncFolderInfo v7 = qelnc::newFolder(4100, o);
  v7.folderName = "old";
  v7.fldQxItemId = "ITEM7";
  // The nullopt at the end leaves the text flag absent, which is how a record of the version-7
  // cabinet is recognized; 73 is then a content class.
  v7.dlls = {{"/lib/a.so", 73, 0x20000, "p", std::nullopt}};
  v7.mappings = {{"owner", "Owner", std::nullopt}};
  ASSERT_EQ(qelnc::writeFolderKey("S", v7), 0);
  // Read and saved by this cabinet.
  QelncFolderInfo r = qelnc::newFolder(4100, o);
  qelnc::readFolderKey("S", &r);
  // Gives the absent version-8 values their defaults: an empty mapping default, text flag 0 and an
  // empty item PID. Because the text flag was absent, the 73 is not taken for a MIME id but set to
  // 0, and the log mentions it.
  adoptRecord(&r);
  ASSERT_EQ(r.mappings.size(), 1u);
  EXPECT_EQ(r.mappings[0].qxDefault, std::optional<std::string>(""));
  ASSERT_EQ(r.dlls.size(), 1u);
  EXPECT_EQ(r.dlls[0].dataFormat, 0u);  // a content class, not a MIME id
  EXPECT_EQ(r.dlls[0].textEnable, std::optional<uint32_t>(0));
  EXPECT_NE(qeldftest::traceText().find("content class 73"), std::string::npos);
  EXPECT_EQ(r.fldQxItemPid, std::optional<std::string>(""));
  r.fldQxItemPid = "PID8";
  r.attrExtCount = 2;
  r.mappings[0].qxDefault = "dflt";
  r.dlls[0].dataFormat = 3;
  r.dlls[0].textEnable = 1;
  ASSERT_EQ(qelnc::writeFolderKey("S", r), 0);
  // Read and saved by the version-7 cabinet, then read again by this one: nothing is lost.
  QelncFolderInfo again = qelnc::newFolder(4100, o);
  qelnc::readFolderKey("S", &again);
  // Written back without adoptRecord, as the other cabinet would do it, so values which that
  // cabinet does not use must survive a plain read and write.
  ASSERT_EQ(qelnc::writeFolderKey("S", again), 0);
  QelncFolderInfo back = qelnc::newFolder(4100, o);
  qelnc::readFolderKey("S", &back);
  adoptRecord(&back);
  EXPECT_EQ(back.fldQxItemPid, r.fldQxItemPid);
  EXPECT_EQ(back.attrExtCount, r.attrExtCount);
  EXPECT_EQ(back.mappings, r.mappings);
  EXPECT_EQ(back.dlls, r.dlls);
  EXPECT_EQ(back.folderName, "old");
  // A section keeps a mapping without an input attribute but with a default.
  qelini::Profile written;
  qelnc::writeFolderSection(written, "S", back);
  QelncFolderInfo defaults = back;
  defaults.mappings = {{"", "Dept", "general"}, {"owner", "Owner", ""}};
  // Writes the same section a second time, now with two mappings in place of one; reading it must
  // give exactly these two, in this order.
  qelnc::writeFolderSection(written, "S", defaults);
  QelncFolderInfo read = qelnc::newFolder(0, o);
  qelnc::readFolderSection(written, qelnc::sectionName(4100, "S"), &read);
  EXPECT_EQ(read.mappings, defaults.mappings);
  // A section without textEnableN imports its library with data format 0 as well.
  qelini::Profile p;
  qelnc::writeFolderSection(p, "S", v7);
  QelncFolderInfo imported = qelnc::newFolder(0, o);
  qelnc::readFolderSection(p, qelnc::sectionName(4100, "S"), &imported);
  adoptRecord(&imported);
  ASSERT_EQ(imported.dlls.size(), 1u);
  EXPECT_EQ(imported.dlls[0].dataFormat, 0u);
}

TEST(Qx8Record, FindByItemPidAndTheMimeConversionList) {
  QelncFolderList list;
  QelncOptions o;
  for (uint32_t id : {4097u, 4096u}) {
    QelncFolderInfo f = qelnc::newFolder(id, o);
    f.fldQxItemPid = id == 4097 ? "P2" : "";
    // Puts the records straight into the list's map, so the search can be tested without any
    // folder keys in the registry.
    const_cast<std::map<uint32_t, QelncFolderInfo>&>(list.folders()).emplace(id, f);
  }
  ASSERT_NE(findFolderByItemPid(list, "P2"), nullptr);
  // The PID must match in full: "P" does not find "P2", and an empty PID finds the folder whose
  // PID is empty.
  EXPECT_EQ(findFolderByItemPid(list, "P2")->id, 4097u);
  EXPECT_EQ(findFolderByItemPid(list, "")->id, 4096u);
  EXPECT_EQ(findFolderByItemPid(list, "P"), nullptr);
  // Conv: this cabinet reads qxMimeTypeId; a subkey with only the version-7 class is not its.
  qelreg::Registry& reg = qelreg::Registry::machine();
  const std::string conv = std::string(kQelncCabinetKey) + "\\Conv";
  reg.setDword(conv + "\\1", "salDataFormat", 1600);
  reg.setDword(conv + "\\1", "qxContentCls", 99);
  reg.setDword(conv + "\\1", kMimeValue, 5);
  reg.setDword(conv + "\\2", "salDataFormat", 1700);
  reg.setDword(conv + "\\2", "qxContentCls", 98);
  QelncOptions s;
  loadSettings(&s);
  // Only the first subkey has the MIME value, so the second is dropped. The 5 lands in the field
  // qxContentCls in place of the 99 stored under that name, and format 1700, now without a
  // conversion, gives 0.
  ASSERT_EQ(s.conversions.size(), 1u);
  EXPECT_EQ(s.conversions[0].qxContentCls, 5u);
  EXPECT_EQ(s.defaultDocumentClass, "NOINDEX");
  EXPECT_EQ(mimeTypeIdByFormat(1600, s.conversions), 5);
  EXPECT_EQ(mimeTypeIdByFormat(1700, s.conversions), 0);
}

TEST(Qx8Values, CommentSplitAndAttributeValues) {
  struct Case {
    const char* comment;
    std::vector<std::string> elements;
  };
  // Blanks around an element go, but blanks inside quotes stay, and a doubled quote stands for
  // one. Text without a comma gives no elements at all. An empty element in the middle is kept, as
  // in "a,,b", while an empty one after the last comma is dropped, as in "a,".
  const Case cases[] = {
      {"a, 'b,c' ,d", {"a", "b,c", "d"}},
      {"a, \"b,c\" ,d", {"a", "b,c", "d"}},
      {"no comma", {}},
      {"a,", {"a"}},
      {"a,,b", {"a", "", "b"}},
      {"'it''s',x", {"it's", "x"}},
      {"' pad ' tail,x", {" pad  tail", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitComment(c.comment), c.elements) << c.comment;
  // The first element has 600 characters and is cut to 511; the cut does not disturb the next
  // element, which is still y.
  const QelncAttrTable t = documentAttributes(7, 5000, std::string(600, 'z') + ",y", "me", 1011);
  EXPECT_EQ(qelnc::attributeValue(t, "comment.0").size(), 511u);
  EXPECT_EQ(qelnc::attributeValue(t, "comment.1"), "y");
  QelncFolderInfo f;
  // Four mappings give three values: a found input is used, a missing one falls back to its
  // default, and a missing one with an empty default is left out, so B does not appear. For D the
  // input 7 wins over the default.
  f.mappings = {{"owner", "A", ""}, {"missing", "B", ""}, {"missing", "C", "dflt"},
                {"documentID", "D", "unused"}};
  EXPECT_EQ(buildAttrValues(f, t),
            (QxValueList{{"A", "me"}, {"C", "dflt"}, {"D", "7"}}));
}

// ---- Error texts ----

TEST(Qx8ErrorTexts, ExcerptTable) {
  struct Case {
    const char* last;
    const char* excerpt;
  };
  const std::string thirty = "[2024-01-01 10:00:00ABCDEFGH]x";  // 30 characters
  // With a colon, the excerpt is the text before it, followed in brackets by a later KQR code cut
  // to seven characters if there is one. Without a colon, a KQR code alone yields nothing, and a
  // bracketed text counts only when it is long enough.
  const Case cases[] = {
      {"KQR0071E: The item is in use; see KQR0072A", "  (KQR0071E [KQR0072])"},
      {"Store failed: reason; code 5", "  (Store failed)"},
      {"no colon here; KQR1234", ""},
      {thirty.c_str(), "  (00ABCDEF)"},  // the eight from offset 18
      {"[short]", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(repositoryExcerpt(c.last), c.excerpt) << c.last;
  char buf[512];
  const std::string s194 = qelnc::text(QELNC_IDS_ERR_2001);
  // These codes take the repository's excerpt after their own text, whose id is offset from
  // 2001's, so 2010 uses QELNC_IDS_ERR_2001 + 9. The codes in the next loop have a text but never
  // show the excerpt.
  for (int rc : {2001, 2002, 2003, 2010, 2011}) {
    ASSERT_EQ(errorMessage(rc, cases[0].last, buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), qelnc::text(QELNC_IDS_ERR_2001 + (rc - 2001)) + cases[0].excerpt);
  }
  for (int rc : {2004, 2009, 2012}) {
    ASSERT_EQ(errorMessage(rc, cases[0].last, buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf).find("KQR"), std::string::npos) << rc;
  }
  for (int rc : {0, 101, 2014, 99990}) EXPECT_EQ(errorMessage(rc, "x", buf, sizeof buf), nullptr);
  // For this code the last error text is read as an attribute type's name and put into the range
  // message, which follows the text of 2001.
  ASSERT_EQ(errorMessage(kQxBadValue, "SHORT", buf, sizeof buf), buf);
  EXPECT_EQ(std::string(buf), s194 + "  (" + rangeMessage("SHORT") + ")");
  EXPECT_NE(rangeMessage("SHORT").find("SHORT"), std::string::npos);
  // Cut with the terminator within the caller's size; a percent sign is never a directive.
  char small[6];
  ASSERT_EQ(errorMessage(2001, "%s%n: x", small, sizeof small), small);
  EXPECT_LE(std::strlen(small), 5u);
  ASSERT_EQ(errorMessage(2001, "%s%n%x: y", buf, sizeof buf), buf);
  EXPECT_NE(std::string(buf).find("(%s%n%x)"), std::string::npos);
  // The dialogs' text is the connector's last error text unchanged, or message 225.
  int32_t code = 0;
  QxAttrDefs defs;
  // Relies on no connection being open: the fixture's TearDown ends by disconnecting, and the
  // tests outside the fixture do not connect.
  ASSERT_NE(QX_getAttrDefs(&defs, "Docs", &code), 0);  // not connected
  EXPECT_EQ(repositoryErrorText(kQxNoConnection, code), QX_getLastErrorText());
  EXPECT_EQ(repositoryErrorText(kQxBadValue, 0), rangeMessage(QX_getLastErrorText()));
}

}  // namespace
