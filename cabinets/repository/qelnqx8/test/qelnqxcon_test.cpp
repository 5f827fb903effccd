// qelnqxcon_test.cpp - the version-8 connector layer on the seeded repository: connect, its
// warnings and a failed connect, the item-type filter, the value table both ways, items made,
// changed and cleared, the part types of the document under construction, the part count check
// through the fault hook, and filing into folders.
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "qelnqxcon.h"
#include "qelreg.h"
#include "qelrepo.h"
#include "qelrepotestseed.h"
#include "yqkqr.h"

namespace {

using namespace qelnqx;
using qelrepotest::kPassword;

// The connector functions take no connection handle, so the connection and the document under
// construction are state shared by the whole process. The repository is seeded once for the suite
// and items made by one test stay visible to the next, while SetUp and TearDown give every test
// its own connection.
class Qx8 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The added item types vary the attributes, flags and parts around Plain, so that
    // ItemTypeFilter can tie a refusal to a single property, such as the blob attribute of
    // WithBlob or the missing part of NoPart.
    std::string seed = qelrepotest::seed("V8");
    seed += "attribute 19 \"Memo\" clob\n"
            "attribute 20 \"Serial\" vstring\n"
            "itemtype 200 \"Plain\" part \"KQRBASE\"\nattr \"Title\"\n"
            "itemtype 201 \"Cls1\" classification 1 part \"KQRBASE\"\n"
            "itemtype 202 \"Keyed\" foreignkeys part \"KQRBASE\"\n"
            "itemtype 203 \"NoPart\"\nattr \"Title\"\n"
            "itemtype 204 \"TextOne\" text part \"KQRBASETEXT\"\n"
            "itemtype 205 \"TwoParts\" part \"KQRBASE\" part \"KQRBASETEXT\"\n"
            "itemtype 206 \"WithBlob\" part \"KQRBASE\"\nattr \"Raw\"\n"
            "itemtype 207 \"WithClob\" part \"KQRBASE\"\nattr \"Memo\"\n"
            "itemtype 208 \"WithUnique\" part \"KQRBASE\"\nattr \"Serial\" unique\n";
    auto st = qelrepo::Repository::process().seed(seed);
    ASSERT_TRUE(st.ok()) << st.code << " " << st.detail;
  }
  void SetUp() override {
    int32_t code = 0;
    ASSERT_EQ(QX_connect("V8", "plain", kPassword, &code), 0) << QX_getLastErrorText();
  }
  // The fault and the short part count are set for the process, not for a connection. Resetting
  // them here also covers a test that an ASSERT ended early; otherwise the next test would inherit
  // them.
  void TearDown() override {
    qelrepo::setFault(std::nullopt);
    qelrepo::setShortPartCount(false);
    int32_t code = 0;
    QX_disconnect(&code);
  }
  // QEL_TEST_TMP must be set, because a std::string cannot be built from a null pointer. The
  // unnamed stream is destroyed at the end of its statement, so the content is on disk before the
  // path is returned.
  static std::string file(const char* name) {
    std::string p = std::string(std::getenv("QEL_TEST_TMP")) + "/" + name;
    std::ofstream(p) << "content of " << name;
    return p;
  }
  // A failed read is reported by EXPECT and the map is still returned. Callers index it with [],
  // which yields an empty string for an attribute the list did not hold, so a missing value and an
  // empty one look the same to them.
  static std::map<std::string, std::string> values(const std::string& type, const QxItemRef& r) {
    QxValueList list;
    int32_t code = 0;
    EXPECT_EQ(QX_readFolderAttrs(&list, type, r, &code), 0) << QX_getLastErrorText();
    return {list.begin(), list.end()};
  }
};

TEST_F(Qx8, WarningsKeepTheConnectionAFailedConnectLeavesNoObject) {
  struct Case {
    const char* user;
    const char* password;
    int32_t rc;
  };
  // SetUp has already connected, so each case connects over a live connection. The codes 2 and 6
  // are non-zero but leave a usable connection, which the listing of item types proves; a caller
  // must not treat every non-zero result as a failure.
  for (const Case& c : {Case{"warned3355", kPassword, 2}, Case{"warned3356", kPassword, 6},
                        Case{"plain", kPassword, 0}}) {
    int32_t code = 0;
    EXPECT_EQ(QX_connect("V8", c.user, c.password, &code), c.rc) << c.user;
    EXPECT_TRUE(QX_isConnected()) << c.user;
    std::vector<std::string> types;
    EXPECT_EQ(QX_listItemTypes(&types, &code), 0) << c.user;
    EXPECT_FALSE(types.empty());
  }
  int32_t code = 0;
  // The last case of the loop left a working connection, and the refused logon must drop that one
  // too: afterwards there is no object, and calls that need one return kQxNoConnection.
  EXPECT_EQ(QX_connect("V8", "plain", "wrong", &code), qelrepo::kLogonRefused);
  EXPECT_FALSE(QX_hasConnectionObject());
  EXPECT_FALSE(QX_getLastErrorText().empty());
  // The rejected password must not show up in the error text.
  EXPECT_EQ(QX_getLastErrorText().find("wrong"), std::string::npos);
  char small[8];
  QX_getLastErrorText(small, sizeof small);
  // The 8-byte buffer takes 7 characters and the terminating zero, so a longer message is cut and
  // still ends properly.
  EXPECT_EQ(std::string(small), QX_getLastErrorText().substr(0, 7));
  std::vector<std::string> types;
  EXPECT_EQ(QX_listItemTypes(&types, &code), kQxNoConnection);
  QxItemRef ref;
  EXPECT_EQ(QX_createFolder("Binder", {}, &ref, &code), kQxNoConnection);
  EXPECT_EQ(QX_storeObject("/dev/null", 1, 1, false, &code), 0);  // no document: nothing done
  // The server list makes a new object, without connecting.
  std::vector<std::string> servers;
  EXPECT_EQ(QX_listServers(&servers, &code), 0);
  EXPECT_TRUE(QX_hasConnectionObject());
  EXPECT_EQ(servers, std::vector<std::string>{"V8"});
}

TEST_F(Qx8, ItemTypeFilter) {
  std::vector<std::string> types;
  int32_t code = 0;
  ASSERT_EQ(QX_listItemTypes(&types, &code), 0);
  std::set<std::string> listed(types.begin(), types.end());
  struct Case {
    const char* type;
    bool offered;
  };
  // TwoParts passes because KQRBASE is among its parts, while TextOne, with the text part alone,
  // does not. KQRBASE itself is a part type and must not be offered as an item type.
  for (const Case& c : {Case{"Plain", true}, Case{"Cls1", false}, Case{"Keyed", false},
                        Case{"NoPart", false}, Case{"TextOne", false}, Case{"Notes", true},
                        Case{"TwoParts", true}, Case{"Scans", true}, Case{"WithBlob", false},
                        Case{"WithClob", false}, Case{"WithUnique", false},
                        Case{"KQRBASE", false}})
    EXPECT_EQ(listed.count(c.type) == 1, c.offered) << c.type;
  int32_t flag = -1;
  EXPECT_EQ(QX_isTextSearchable("Notes", &flag, &code), 0);
  EXPECT_EQ(flag, 1);
  // An unknown type is no error: the call succeeds and overwrites the 1 left by the call before
  // with 0.
  EXPECT_EQ(QX_isTextSearchable("Nope", &flag, &code), 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(Qx8, TextToValueFollowsTheAttributeType) {
  struct Case {
    short type;
    const char* text;
    int32_t rc;
    const char* back;  // QX_valueToText of the value; null: the null value
  };
  // The number cases sit on the limits: 32767 is the largest 16-bit value and 32768 one too many,
  // 1e39 exceeds a float's maximum of about 3.4e38, and 1e999 exceeds a double's. Integers must be
  // in plain form, so "012" and "+1" are refused. Type 11 and empty texts succeed with the null
  // value.
  for (const Case& c : {Case{3, "32767", 0, "32767"}, Case{3, "-5", 0, "-5"},
                        Case{3, "32768", kQxBadValue, "SHORT"}, Case{3, "012", kQxBadValue, "SHORT"},
                        Case{3, "+1", kQxBadValue, "SHORT"},
                        Case{4, "2147483647", 0, "2147483647"},
                        Case{4, "2147483648", kQxBadValue, "LONG"},
                        Case{10, "15", 0, "15"}, Case{10, "1.5", 0, "1.5"},
                        Case{10, "-1.5", 0, "-1.5"}, Case{10, "1e5", 0, "100000"},
                        Case{10, "abc", kQxBadValue, "DOUBLE"}, Case{10, "1e999", kQxBadValue, "DOUBLE"},
                        Case{5, "2.5", 0, "2.5"}, Case{5, "1e39", kQxBadValue, "FLOAT"},
                        Case{6, "12.5", 0, "12.5"}, Case{6, "1,5", kQxBadValue, "DECIMAL"},
                        Case{7, "2024-02-29", 0, "2024-02-29"},
                        Case{7, "2024/01/01", kQxBadValue, "DATE"},
                        Case{8, "23.59.59", 0, "23.59.59"}, Case{8, "12:00", kQxBadValue, "TIME"},
                        Case{9, "2024-01-31-08.30.00", 0, "2024-01-31-08.30.00"},
                        Case{9, "2024-01-31 08.30", kQxBadValue, "TIMESTAMP"},
                        Case{1, "text", 0, "text"}, Case{18, "bytes", 0, "bytes"},
                        Case{19, "memo", 0, "memo"}, Case{11, "x", 0, nullptr},
                        Case{3, "", 0, nullptr}, Case{7, "", 0, nullptr}}) {
    // Starting from 77 shows that the null cases really overwrite the output instead of leaving it
    // alone.
    YqAny v = YqAny::fromInt(77);
    int32_t rc = QX_textToValue(c.type, c.text, &v);
    EXPECT_EQ(rc, c.rc) << c.type << " " << c.text;
    if (rc != 0) {
      // For a refused text, the back column holds the expected error text, which is the name of
      // the type, and not a converted value.
      EXPECT_EQ(QX_getLastErrorText(), c.back) << c.text;
    } else if (!c.back) {
      EXPECT_TRUE(v.isNull()) << c.type << " " << c.text;
    } else {
      EXPECT_EQ(QX_valueToText(v), c.back) << c.type << " " << c.text;
    }
  }
  // Zeros are dropped only after the decimal point, and the point goes with them when nothing is
  // left: 12.500 gives 12.5 and 12.000 gives 12, but 100 with scale 0 keeps its zeros.
  EXPECT_EQ(QX_valueToText(YqAny(YqDecimal("12.500", 3))), "12.5");
  EXPECT_EQ(QX_valueToText(YqAny(YqDecimal("12.000", 3))), "12");
  EXPECT_EQ(QX_valueToText(YqAny(YqDecimal("100", 0))), "100");
  EXPECT_EQ(QX_valueToText(YqAny()), "");
}

TEST_F(Qx8, ItemsKeepTypedValuesAndTheEmptyTextIsNoValue) {
  int32_t code = 0;
  QxItemRef ref;
  ASSERT_EQ(QX_createFolder("Invoice",
                            {{"Owner", "me"}, {"Title", ""}, {"Ratio", "2.5"}, {"Amount", "12.5"},
                             {"Stamp", "2024-01-31-08.30.00"}, {"Weight", "-1.5"}},
                            &ref, &code),
            0)
      << QX_getLastErrorText();
  auto v = values("Invoice", ref);
  EXPECT_EQ(v["Title"], "");
  EXPECT_EQ(v["Ratio"], "2.5");
  EXPECT_EQ(v["Amount"], "12.5");
  EXPECT_EQ(v["Stamp"], "2024-01-31-08.30.00");
  EXPECT_EQ(v["Weight"], "-1.5");
  EXPECT_EQ(v["Pages"], "1");  // the default

  // An empty text in an update clears the stored value, so Ratio goes from 2.5 to nothing.
  ASSERT_EQ(QX_updateFolder({{"Title", "new"}, {"Ratio", ""}}, ref, &code), 0)
      << QX_getLastErrorText();
  v = values("Invoice", ref);
  EXPECT_EQ(v["Title"], "new");
  EXPECT_EQ(v["Ratio"], "");
  // A text its type cannot read stores nothing and names the type.
  EXPECT_EQ(QX_updateFolder({{"Title", "x"}, {"Pages", "1.5"}}, ref, &code), kQxBadValue);
  EXPECT_EQ(QX_getLastErrorText(), "SHORT");
  // Title stands before the bad Pages value in the list, yet it keeps "new". The update is
  // therefore all or nothing, and does not store values up to the first bad one.
  EXPECT_EQ(values("Invoice", ref)["Title"], "new");
  QxItemRef none;
  EXPECT_EQ(QX_createFolder("Invoice", {{"Owner", "me"}, {"Nope", "1"}}, &none, &code),
            kQxNoAttribute);
  EXPECT_TRUE(none.pid.empty());

  std::vector<QxFolderHit> hits;
  // Exactly one hit requires that no other test leaves an Invoice folder in the shared repository;
  // this test deletes its own below.
  ASSERT_EQ(QX_searchFolder(&hits, "Invoice",
                            "/Invoice[@SEMANTICTYPE = 2 AND @VERSIONID = latest-version(.)]", &code),
            0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].pid, ref.pid);
  EXPECT_EQ(QX_deleteItem(ref, &code), 0);
  EXPECT_EQ(QX_deleteItem(QxItemRef{}, &code), kQxNoItem);
}

TEST_F(Qx8, PartTypesFollowTheTextAndBasePartFlags) {
  int32_t code = 0;
  struct Case {
    const char* type;
    bool text;
    const char* part;
  };
  // Scans gets the text part even with the flag off, while Binder follows the flag. Scans comes
  // again after the Binder text case to show that the part type is chosen anew for each document
  // and not carried over.
  for (const Case& c : {Case{"Scans", false, "KQRBASETEXT"}, Case{"Binder", false, "KQRBASE"},
                        Case{"Binder", true, "KQRBASETEXT"}, Case{"Scans", false, "KQRBASETEXT"}}) {
    QxItemRef doc;
    QxValueList vals;
    ASSERT_EQ(QX_createDocument(c.type, vals, &doc, &code), 0) << QX_getLastErrorText();
    ASSERT_EQ(QX_storeObject(file("p1.txt"), 1, 4, c.text, &code), 0) << QX_getLastErrorText();
    EXPECT_EQ(QX_lastPartType().first, c.part) << c.type;
    EXPECT_EQ(QX_finishDocument(&code), 0) << QX_getLastErrorText();
  }
  // The 7 makes it visible that an unknown MIME type succeeds and sets the id to 0.
  uint16_t id = 7;
  EXPECT_EQ(QX_getMimeTypeId("image/none", &id, &code), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(QX_getMimeTypeId("text/plain", &id, &code), 0);
  EXPECT_EQ(id, 4);
}

TEST_F(Qx8, PartsValidationFindsAShortPartCount) {
  ASSERT_EQ(qelreg::Registry::machine().setDword(kQxCabinetKey, kQxPartsValidation, 1),
            qelreg::kOk);
  int32_t code = 0;
  // SetUp connected before the registry value was set, so the test connects again with the check
  // switched on.
  ASSERT_EQ(QX_connect("V8", "plain", kPassword, &code), 0);
  // The run without the fault is the control: the same two parts pass, so kQxPartCount in the
  // second run comes from the short count alone.
  for (bool shortCount : {false, true}) {
    qelrepo::setShortPartCount(shortCount);
    QxItemRef doc;
    ASSERT_EQ(QX_createDocument("Binder", {{"Title", "t"}}, &doc, &code), 0);
    ASSERT_EQ(QX_storeObject(file("a.txt"), 1, 4, false, &code), 0);
    ASSERT_EQ(QX_storeObject(file("b.txt"), 2, 4, false, &code), 0);
    EXPECT_EQ(QX_finishDocument(&code), shortCount ? kQxPartCount : 0) << QX_getLastErrorText();
  }
  // TearDown does not touch the registry, so the value has to be set back here or later tests
  // would run with the check on.
  ASSERT_EQ(qelreg::Registry::machine().setDword(kQxCabinetKey, kQxPartsValidation, 0),
            qelreg::kOk);
}

TEST_F(Qx8, AddToFolderFilesTheDocumentAndRefusesAMissingFolder) {
  int32_t code = 0;
  QxItemRef folder, doc;
  ASSERT_EQ(QX_createFolder("Binder", {{"Title", "box"}}, &folder, &code), 0);
  ASSERT_EQ(QX_createDocument("Binder", {}, &doc, &code), 0);
  ASSERT_EQ(QX_finishDocument(&code), 0) << QX_getLastErrorText();
  // The call names only the folder; what gets filed is the document finished last, so
  // QX_finishDocument has to come first.
  ASSERT_EQ(QX_addToFolder(folder, &code), 0) << QX_getLastErrorText();
  int32_t count = -1;
  EXPECT_EQ(QX_countFolderItems(folder, &count, &code), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(QX_addToFolder(QxItemRef{}, &code), kQxNoItem);
  // The folder is not left checked out: another connection can change it.
  YqDatastoreKQR other;
  other.connect("V8", "plain", kPassword, "");
  auto obj = other.objectFromPid(folder.pid.c_str());
  ASSERT_TRUE(obj);
  EXPECT_NO_THROW(other.checkOut(*obj));
  // While the other connection holds the folder, filing must fail with kHeldElsewhere. The
  // check-in afterwards releases the folder again.
  EXPECT_EQ(QX_addToFolder(folder, &code), qelrepo::kHeldElsewhere);
  other.checkIn(*obj);
}

}  // namespace
