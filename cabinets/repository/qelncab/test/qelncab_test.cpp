// The version-7 repository cabinet in the test's process, against a seeded repository: the
// logon through an injected provider, the folder walk, stores that become repository documents
// with their parts, thumbnails, library parts and values, filed into the folder; a failure in a
// later group leaves nothing; the error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "klv.h"
#include "qeldf.h"
#include "qeldftest.h"
#include "qelnccab.h"
#include "qelncerr.h"
#include "qelncfld.h"
#include "qelncimg.h"
#include "qelncone.h"
#include "qelnclgn.h"
#include "qelncqx.h"
#include "qelnctxt.h"
#include "qelrepo.h"
#include "qelwqfixture.h"

namespace {

// Drives the cabinet through its qelDf calls and checks what reached the repository, the registry,
// the temporary directory and the trace. Each fixture test starts with a new repository folder,
// and most then call openWith, which writes folder 5000 and opens the cabinet, and store, which
// passes one object through the three store calls. The repository, the cabinet, the logon
// provider, the image calls and the injected fault belong to the whole process, so what a test
// changes there has to be put back before the next one runs. The two error text tests at the end
// need no repository.
constexpr char kServer[] = "LIB1";
constexpr char kPassword[] = "pw-Secret1";

// Docs carries the three attributes that openWith maps to, and Binder the one that names the
// receiving folder; the class and attribute names here must match those used there.
std::string seedText() {
  return std::string("qelrepo-seed 1\nserver \"") + kServer + "\"\n" +
         "user \"op\" password \"" + kPassword + "\" iterations 1000\n"
         "attribute 1 \"Owner\" vstring length 40\n"
         "attribute 2 \"DocNo\" long\n"
         "attribute 3 \"Note\" vstring length 40\n"
         "attribute 4 \"Name\" vstring length 40\n"
         "itemtype 100 \"Docs\"\nattr \"Owner\"\nattr \"DocNo\"\nattr \"Note\"\n"
         "itemtype 101 \"Binder\"\nattr \"Name\"\n";
}

qelrepo::Repository& repo() { return qelrepo::Repository::process(); }

// The injected logon: what an operator would type into dialog 101.
int fixtureLogon(QelncOptions* settings, intptr_t) {
  int32_t ext = 0;
  // A real logon, since the cabinet's later repository calls need the session it leaves; any
  // failure is reported as a cancelled logon.
  if (qelnc::QX_logon(kServer, "op", kPassword, &ext) != 0) return QELDF_RC_LOGON_CANCELLED;
  settings->LastServer = kServer;
  settings->LastUser = "op";
  settings->Password.assign(kPassword);
  return 0;
}

struct Doc {
  std::string id;
  std::vector<qelrepo::Value> values;
  std::vector<qelrepo::PartInfo> parts;
};

// The document items of the server in item id order.
std::vector<Doc> documents() {
  std::vector<qelrepo::ItemInfo> items;
  EXPECT_TRUE(repo().listItems(kServer, &items).ok());
  std::vector<Doc> out;
  for (const auto& i : items) {
    // Folder items are passed over, so the Binder folders that earlier tests left behind do not
    // disturb the counts.
    if (i.kind != qelrepo::kDocument) continue;
    Doc d{i.itemId, {}, {}};
    qelrepo::ItemInfo info;
    std::vector<std::string> members;
    EXPECT_TRUE(repo().inspect(kServer, i.itemId, &info, &d.values, &d.parts, &members).ok());
    out.push_back(std::move(d));
  }
  return out;
}

// Tells apart an attribute without a value, "(none)", from one the document does not have at all,
// "(missing)", so a failed comparison shows which it was.
std::string value(const Doc& d, const char* name) {
  for (const auto& v : d.values) {
    if (v.name == name) return v.present ? v.text : "(none)";
  }
  return "(missing)";
}

// Reduces each part to its number and content class, in the order the repository lists them, so a
// test can compare a document's whole layout at once.
std::vector<std::pair<uint32_t, int>> partsOf(const Doc& d) {
  std::vector<std::pair<uint32_t, int>> out;
  for (const auto& p : d.parts) out.emplace_back(p.number, p.contentClass);
  return out;
}

class RepositoryCabinet : public ::testing::Test {
 protected:
  // Seeded once for the suite; the items made later live on from test to test, which is why
  // TearDown deletes the documents.
  static void SetUpTestSuite() { ASSERT_TRUE(repo().seed(seedText()).ok()); }

  void SetUp() override {
    qelnc::setLogonProvider(fixtureLogon);
    // The repository folder that receives the documents.
    int32_t ext = 0;
    ASSERT_EQ(qelnc::QX_logon(kServer, "op", kPassword, &ext), 0);
    ASSERT_EQ(qelnc::QX_createFolder("Binder", {{"Name", "inbox"}}, &folderItem_, &ext), 0);
    // The session used to make the folder ends here, so the cabinet's opening goes through the
    // injected provider.
    qelnc::QX_logoff(&ext);
    temp_ = qeldftest::freshDir("temp");
  }

  void TearDown() override {
    // The order matters: the cabinet closes before its documents are deleted, and the fault is
    // cleared first because a remaining deleteItem fault could refuse the clean-up.
    qelDfTermFIO();
    qelrepo::setFault(std::nullopt);
    qelnc::setLogonProvider(nullptr);
    // Every document of this test goes, so the next one counts its own.
    int32_t ext = 0;
    // The clean-up logs on for itself and does not count on a session left by the test, which may
    // never have opened the cabinet.
    qelnc::QX_logon(kServer, "op", kPassword, &ext);
    for (const Doc& d : documents()) qelnc::QX_deleteItem(d.id, &ext);
    qelnc::QX_logoff(&ext);
  }

  // Folder 5000 of LIB1 into the registry, then the cabinet opened.
  void openWith(uint32_t pagesPerQxdoc, uint32_t modeB, std::vector<QelncDllInfo> dlls = {}) {
    QelncOptions o;
    QelncFolderInfo f = qelnc::newFolder(5000, o);
    f.folderName = "Repository inbox";
    f.fldQxItemId = folderItem_;
    f.fldQxClassName = "Binder";
    f.docQxClassName = "Docs";
    f.pagesPerQxdoc = pagesPerQxdoc;
    f.targetDataFormatB = modeB;
    // The two target fields go in pairs, 0 with 12 and the other modes with 10. In the tests
    // below, TIFF pages stored with the first pair become parts of content class 12, those with
    // the second parts of class 13.
    f.targetDataFormatC = modeB == 0 ? 12 : 10;
    f.dlls = std::move(dlls);
    // Gives each library the number of the part its output is stored under; the first library gets
    // 131072, as the library test sees.
    qelnc::assignPartIds(&f);
    f.mappings = {{"owner", "Owner", std::nullopt}, {"documentID", "DocNo", std::nullopt},
                  {"comment", "Note", std::nullopt}};
    // The folder must be in the registry before qelDfInitFIO, so that the opened cabinet knows it.
    ASSERT_EQ(qelnc::writeFolderKey(kServer, f), 0);
    {
      // The settings were read when the cabinet was loaded, before this test.
      QelncCabinet& cab = qelncCabinet();
      qelsys::MutexLock lock(cab.frame.mutex());
      cab.options.TempDirectory = temp_;
    }
    ASSERT_EQ(qelDfInitFIO(), 0);
  }

  // Runs a store in its required order: open a handle, describe the format, then pass the data,
  // here all of it in one call. The first result other than 0 is returned at once. The owner and
  // comment go with their lengths, "own" with 3 and "note" with 4, and come back as the values of
  // Owner and Note.
  int store(uint32_t format, const std::string& data, int* docId) {
    int handle = 0;
    int rc = qelDfStoreDoc(5000, &handle, nullptr, 1, nullptr, 0, "own", 3, "note", 4);
    if (rc != 0) return rc;
    qelwdDBD dbd{};
    dbd.DataFormatCode = format;
    rc = qelDfStoreDDD(handle, nullptr, 0, &dbd);
    if (rc != 0) return rc;
    return qelDfStoreData(handle, Flags{1, 1, 1}, data.data(), static_cast<int>(data.size()),
                          docId);
  }

  // Counts the entries directly in the test's own temporary directory; 0 after a store means that
  // it removed all its working files.
  size_t tempFiles() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp_)) ++n;
    return n;
  }

  std::vector<std::string> members() {
    std::vector<qelrepo::Value> v;
    std::vector<qelrepo::PartInfo> p;
    std::vector<std::string> m;
    qelrepo::ItemInfo info;
    EXPECT_TRUE(repo().inspect(kServer, folderItem_, &info, &v, &p, &m).ok());
    return m;
  }

  std::string folderItem_;
  std::string temp_;
};

// The image calls of the store, with the thumbnail scaling failing from its n-th call and a
// page count of choice.
struct Seams {
  // Zero switches a seam off: failScaleFrom 0 lets every scaling through and pageNum 0 leaves the
  // count to the library.
  static inline int failScaleFrom = 0, scaleCalls = 0, pageNum = 0;
  static int imageConv(const char* s, const void* d, int page, const char* o, int r, int kind,
                       const QelwvThumbParam* p) {
    // A call with thumbnail parameters is a scaling; others pass straight on and are not counted.
    // With failScaleFrom 2 the first scaling reaches the library, and the second and all later
    // ones fail.
    if (p != nullptr && failScaleFrom != 0 && ++scaleCalls >= failScaleFrom) return QELWV_RC_BADDATA;
    return qelnc::libraryImageOps().imageConv(s, d, page, o, r, kind, p);
  }
  static int getPageNum(const char* path, int* count) {
    if (pageNum != 0) {
      *count = pageNum;
      return 0;
    }
    return qelnc::libraryImageOps().getPageNum(path, count);
  }
  static void install(int failFrom, int pages) {
    // Static because the cabinet is given its address and uses it after install returns. A test
    // ends the replacement with setImageOps(nullptr).
    static QelncImageOps ops = qelnc::libraryImageOps();
    ops.imageConv = imageConv;
    ops.getPageNum = getPageNum;
    failScaleFrom = failFrom;
    scaleCalls = 0;
    pageNum = pages;
    qelnc::setImageOps(&ops);
  }
};

TEST_F(RepositoryCabinet, FolderWalkAfterTheLogon) {
  openWith(0, 0);
  QelDfFolderDescription out[4];
  int handle = 0, count = 4;
  ASSERT_EQ(qelDfGetFolderDescription(&handle, &count, out), 0);
  // One folder fits into the four places offered, so the walk is complete after one call: the
  // handle comes back as -1 and the count falls from 4 to 1.
  EXPECT_EQ(handle, -1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0].FolderID, 5000u);
  EXPECT_EQ(std::string(out[0].FolderComment, out[0].FolderCommentLen), "Repository inbox");
}

TEST_F(RepositoryCabinet, ThreePageTiffAllInOneDocument) {
  openWith(0, 0);
  int docId = 0;
  ASSERT_EQ(store(1011, qelwqtest::threePageTiff(), &docId), 0);
  EXPECT_EQ(docId, 1);
  const std::vector<Doc> docs = documents();
  ASSERT_EQ(docs.size(), 1u);
  // All three pages share part 1; the thumbnail is a part of its own at 65536 with content class
  // 207.
  EXPECT_EQ(partsOf(docs[0]), (std::vector<std::pair<uint32_t, int>>{{1, 12}, {65536, 207}}));
  EXPECT_EQ(value(docs[0], "Owner"), "own");
  EXPECT_EQ(value(docs[0], "DocNo"), "1");
  EXPECT_EQ(value(docs[0], "Note"), "note");
  EXPECT_EQ(members(), std::vector<std::string>{docs[0].id});
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(RepositoryCabinet, TwoPagesPerDocument) {
  // Two pages per document split the three pages into groups of 2 and 1, so the first document has
  // parts 1 and 2 and the second just part 1, each with its own thumbnail.
  openWith(2, 1);
  int docId = 0;
  ASSERT_EQ(store(1011, qelwqtest::threePageTiff(), &docId), 0);
  // With several documents the caller gets the number of the last one.
  EXPECT_EQ(docId, 2);
  const std::vector<Doc> docs = documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(partsOf(docs[0]),
            (std::vector<std::pair<uint32_t, int>>{{1, 13}, {2, 13}, {65536, 207}}));
  EXPECT_EQ(partsOf(docs[1]), (std::vector<std::pair<uint32_t, int>>{{1, 13}, {65536, 207}}));
  EXPECT_EQ(value(docs[0], "DocNo"), "1");
  EXPECT_EQ(value(docs[1], "DocNo"), "2");
  EXPECT_EQ(members().size(), 2u);
  uint32_t next = 0;
  qelreg::Registry::machine().getDword(qelnc::folderKey(kServer, 5000), "NextDocId", &next);
  // The numbers 1 and 2 are used, so the registry holds 3 for the next store.
  EXPECT_EQ(next, 3u);
}

TEST_F(RepositoryCabinet, LibraryPartFromAUserLibrary) {
  openWith(0, 0, {{QELNC_TCONV_SO, 99, 0, "p", std::nullopt}});
  int docId = 0;
  ASSERT_EQ(store(1011, qelwqtest::threePageTiff(), &docId), 0);
  const std::vector<Doc> docs = documents();
  ASSERT_EQ(docs.size(), 1u);
  // Library output starts at part 131072, twice 65536, above the pages and the thumbnail; 99 is
  // the content class given with the library.
  EXPECT_EQ(partsOf(docs[0]),
            (std::vector<std::pair<uint32_t, int>>{{1, 12}, {65536, 207}, {131072, 99}}));
  std::ifstream in(docs[0].parts[2].blobPath, std::ios::binary);
  std::string head(12, '\0');
  in.read(head.data(), 12);
  // The first 12 bytes show that the library received its own parameter "p", then the owner "own"
  // and the comment, of which the cut leaves the "n" of "note".
  EXPECT_EQ(head, "CONV(p,own,n");
}

TEST_F(RepositoryCabinet, ThreePagePdfInModeTwoIsOnePart) {
  openWith(0, 0);
  Seams::install(0, 3);  // the image library counts three pages
  int docId = 0;
  // The result is kept and the image calls are put back before it is checked, because a failing
  // ASSERT leaves the test at once and would leave the replacement in place for later tests.
  const int rc = store(1600, "%PDF-1.4\n% three pages\n", &docId);
  qelnc::setImageOps(nullptr);
  ASSERT_EQ(rc, 0);
  const std::vector<Doc> docs = documents();
  ASSERT_EQ(docs.size(), 1u);
  // Despite the three pages counted, the data stays whole as part 1 with content class 0, and no
  // thumbnail part is made.
  EXPECT_EQ(partsOf(docs[0]), (std::vector<std::pair<uint32_t, int>>{{1, 0}}));
}

TEST_F(RepositoryCabinet, FailureInTheSecondGroupLeavesNothingFiled) {
  openWith(1, 1);
  // With one page per document the first document is already filed when the second addMember is
  // refused, so the store has to take back finished work as well as the current document.
  qelrepo::setFault(qelrepo::Fault{"addMember", 2, qelrepo::kDatabase, "refused"});
  int docId = 0;
  // The caller sees the cabinet's own filing result in place of the repository's.
  EXPECT_EQ(store(1011, qelwqtest::threePageTiff(), &docId), QELDF_RC_REPO_DOC_FILE);
  qelrepo::setFault(std::nullopt);
  EXPECT_TRUE(documents().empty());
  EXPECT_TRUE(members().empty());
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(RepositoryCabinet, UndeletableItemIsNamedInTheOperationLog) {
  openWith(1, 1);
  // The second document's thumbnail fails; the first document's deletion is refused.
  Seams::install(2, 0);
  qelrepo::setFault(qelrepo::Fault{"deleteItem", 1, qelrepo::kDatabase, "refused"});
  int docId = 0;
  // The thumbnail's failure is what the caller gets; the deletion refused during the clean-up does
  // not replace it.
  EXPECT_EQ(store(1011, qelwqtest::threePageTiff(), &docId), QELWV_RC_BADDATA);
  qelrepo::setFault(std::nullopt);
  qelnc::setImageOps(nullptr);
  const std::vector<Doc> docs = documents();
  ASSERT_EQ(docs.size(), 1u);  // the one the repository would not delete
  const std::string trace = qeldftest::traceText();
  // The search for the item id starts at this log entry, so an earlier mention of the same id in
  // the trace does not satisfy the check.
  const size_t at = trace.find("L100 qelncstr");
  ASSERT_NE(at, std::string::npos) << trace;
  EXPECT_NE(trace.find(docs[0].id, at), std::string::npos);
}

TEST_F(RepositoryCabinet, AbortReleasesTheStoreAndItsFiles) {
  openWith(0, 0);
  int handle = 0;
  ASSERT_EQ(qelDfStoreDoc(5000, &handle, nullptr, 1, nullptr, 0, "", 0, "", 0), 0);
  EXPECT_EQ(handle, 1);
  qelwdDBD dbd{};
  dbd.DataFormatCode = 1011;
  ASSERT_EQ(qelDfStoreDDD(handle, nullptr, 0, &dbd), 0);
  // The flags leave the data unfinished, so the store stays open with its working file on disk,
  // which the next check relies on.
  ASSERT_EQ(qelDfStoreData(handle, Flags{1, 0, 0}, "II*", 3, nullptr), 0);
  EXPECT_GT(tempFiles(), 0u);
  EXPECT_EQ(qelDfAbortHandle(handle), 0);
  EXPECT_EQ(tempFiles(), 0u);
  // Abort ends the handle for good: a second abort and further data are both refused as an unknown
  // handle, until a new store is given the number again.
  EXPECT_EQ(qelDfAbortHandle(handle), QELDF_RC_UNKNOWN_HANDLE);
  EXPECT_EQ(qelDfStoreData(handle, Flags{0, 1, 1}, "x", 1, nullptr), QELDF_RC_UNKNOWN_HANDLE);
  // The handle is given again.
  ASSERT_EQ(qelDfStoreDoc(5000, &handle, nullptr, 1, nullptr, 0, "", 0, "", 0), 0);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(qelDfAbortHandle(handle), 0);
}

TEST_F(RepositoryCabinet, UnknownFolderAndStoreMode) {
  openWith(0, 0);
  int handle = 0;
  EXPECT_EQ(qelDfStoreDoc(5001, &handle, nullptr, 1, nullptr, 0, "", 0, "", 0), QELDF_RC_NO_FOLDER);
  EXPECT_EQ(qelDfStoreDoc(5000, &handle, nullptr, 3, nullptr, 0, "", 0, "", 0),
            QELDF_RC_BAD_STORE_MODE);
  // The handle is judged before the missing format description matters: 77 was never given out,
  // and that is the result.
  EXPECT_EQ(qelDfStoreDDD(77, nullptr, 0, nullptr), QELDF_RC_UNKNOWN_HANDLE);
}

TEST_F(RepositoryCabinet, CancelledLogonLeavesTheCabinetClosedAndSaysSo) {
  qelnc::setLogonProvider([](QelncOptions*, intptr_t) { return QELDF_RC_LOGON_CANCELLED; });
  // Called directly because openWith asserts a successful opening. Folder calls afterwards are
  // refused, as the cabinet stayed closed.
  EXPECT_EQ(qelDfInitFIO(), QELDF_RC_LOGON_CANCELLED);
  int handle = 0, count = 1;
  QelDfFolderDescription out[1];
  EXPECT_EQ(qelDfGetFolderDescription(&handle, &count, out), QELDF_RC_NO_HANDLE);
  EXPECT_NE(qeldftest::traceText().find(qelnc::text(QELNC_IDS_LOGON_CANCELLED)), std::string::npos);
}

TEST_F(RepositoryCabinet, WithTheVersion8CabinetRegisteredItDoesNotOpen) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  const std::string entry = qelreg::joinKey(kQelncCabinetListKey, "8");
  ASSERT_EQ(reg.setString(entry, "Path", "/opt/qel/cabinets/qelnqx8.so"), qelreg::kOk);
  bool asked = false;
  // The flag shows whether the logon was reached: the check for the other cabinet must come first,
  // so that an operator is not asked to log on for nothing. The provider refers to this local
  // variable, and TearDown removes it.
  qelnc::setLogonProvider([&](QelncOptions*, intptr_t) {
    asked = true;
    return 0;
  });
  EXPECT_EQ(qelDfInitFIO(), kQelncRcOtherCabinet);
  EXPECT_FALSE(asked);
  EXPECT_NE(qeldftest::traceText().find(qelnc::text(QELNC_IDS_OTHER_CABINET)), std::string::npos);
  // The entry has to go, or the cabinet would refuse to open in every later test.
  reg.deleteTree(entry);
}

TEST_F(RepositoryCabinet, WithoutAnApplicationTheReleaseLogonIsCancelled) {
  // With no provider set and no application to show a dialog, the opening ends as a cancelled
  // logon and does not wait for input.
  qelnc::setLogonProvider(nullptr);
  EXPECT_EQ(qelDfInitFIO(), QELDF_RC_LOGON_CANCELLED);
}

TEST_F(RepositoryCabinet, PasswordIsNeverTraced) {
  openWith(0, 0);
  int docId = 0;
  ASSERT_EQ(store(1011, qelwqtest::threePageTiff(), &docId), 0);
  // The trace is searched after a complete logon and store, so both have had their chance to write
  // to it.
  EXPECT_EQ(qeldftest::traceText().find(kPassword), std::string::npos);
  std::vector<qelreg::ValueInfo> values;
  qelreg::Registry::machine().values(kQelncCabinetKey, &values);
  for (const auto& v : values) EXPECT_NE(v.name, "Password");
}

TEST(RepositoryErrorTexts, CabinetResults) {
  char buf[128];
  // Success returns the caller's own buffer and an unknown code returns null, so the pointer alone
  // tells whether there is a text.
  EXPECT_EQ(qelDfGetErrorMsg(2012, buf, sizeof buf), buf);
  EXPECT_EQ(std::string(buf), qelnc::text(QELNC_IDS_LOGON_CANCELLED));
  EXPECT_EQ(qelDfGetErrorMsg(902, buf, sizeof buf), nullptr);
  // Every cabinet result from 2001 to 2012 has a text, and a buffer of 4 holds at most 3
  // characters and the terminator.
  for (int rc = 2001; rc <= 2012; ++rc) EXPECT_EQ(qelDfGetErrorMsg(rc, buf, 4), buf) << rc;
  EXPECT_LE(std::strlen(buf), 3u);
}

TEST(RepositoryErrorTexts, MessageTable) {
  // The reason code is kept signed but printed unsigned: -204 appears as 4294967296 - 204 =
  // 4294967092. The 12 passed as the extended result is the other number in the text of 6056.
  qelnc::setLastReasonCode(-204);
  char buf[512];
  ASSERT_TRUE(qelnc::repositoryMessageText(6056, 12, buf, sizeof buf));
  const std::string t = buf;
  EXPECT_NE(t.find(" 12 "), std::string::npos) << t;
  EXPECT_NE(t.find("4294967092"), std::string::npos) << t;
  // Only our own texts of 6056 and 6288 carry numbers, at most the ones the call passes; no
  // text of the catalogue holds a directive.
  EXPECT_EQ(qelnc::placeholders(qelnc::text(QELNC_IDS_REPO_6056)), 2);
  EXPECT_EQ(qelnc::placeholders(qelnc::text(QELNC_IDS_REPO_6288)), 1);
  for (const auto& row : qelnc::messageTable()) {
    const std::string text = klv::klvResultText(row.code);
    EXPECT_FALSE(text.empty()) << row.code;
    EXPECT_EQ(text.find('%'), std::string::npos) << row.code;
    ASSERT_TRUE(qelnc::repositoryMessageText(row.code, 0, buf, sizeof buf));
    // rfind from position 0 finds the prefix at the very start or not at all, so each text must
    // begin with "KLV" and its code.
    EXPECT_EQ(std::string(buf).rfind("KLV" + std::to_string(row.code), 0), 0u) << buf;
  }
  // A code outside the table gives false, and repositoryErrorText then supplies the general form,
  // leaving out ExtRC when it is 0.
  EXPECT_FALSE(qelnc::repositoryMessageText(1234, 0, buf, sizeof buf));
  EXPECT_EQ(qelnc::repositoryErrorText(1234, 5), "QX Error: RC=1234 ExtRC=5");
  EXPECT_EQ(qelnc::repositoryErrorText(1234, 0), "QX Error: RC=1234");
  char small[10];
  ASSERT_TRUE(qelnc::repositoryMessageText(7002, 0, small, sizeof small));
  // Nine characters and the terminator fill the buffer of 10 exactly.
  EXPECT_EQ(std::string(small), "KLV7002E:");
}

}  // namespace
