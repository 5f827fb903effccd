// qelncqx_test.cpp - the version-7 client layer on the seeded repository and through its fault
// hook: logon warnings and the session, calls without a session, the case rules of class and
// attribute names, names not found, items and folders, the update that goes on after a failed
// pair, the folder search that skips a held item, content classes, the server list's growth and
// its bound, the reason code of 6056 and the error text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "klv.h"
#include "qelncqx.h"
#include "qelrepo.h"
#include "qelrepotestseed.h"

namespace {

using namespace qelnc;
using qelrepotest::kPassword;

// Reads the whole trace file anew on each call, so a test has to take the text after the calls
// whose lines it looks for. If QEL_TRACE_FILE is unset the result is empty.
std::string traceText() {
  const char* p = std::getenv("QEL_TRACE_FILE");
  std::ifstream in(p ? p : "");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The repository is seeded once for the suite and lives as long as the process, while the session
// is renewed for each test. Items a test creates and leaves behind are still there for later
// tests, so counts over a whole class have to be relative.
class Qx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(qelrepo::Repository::process().seed(qelrepotest::seed("V7A")).ok());
  }
  // A failed assertion here makes gtest skip the test body but still run TearDown.
  void SetUp() override {
    int32_t ext = 0;
    ASSERT_EQ(QX_logon("V7A", "plain", kPassword, &ext), 0);
  }
  // The hook is process-wide, so it is cleared first: a fault left by a test must hit neither this
  // logoff nor the next test's logon. The logoff result is ignored because some tests end without
  // a session.
  void TearDown() override {
    qelrepo::setFault(std::nullopt);
    int32_t ext = 0;
    QX_logoff(&ext);
  }
};

TEST_F(Qx, LogonWarningsKeepAUsableSessionAndRefusalsKeepNone) {
  struct Case {
    const char* user;
    const char* password;
    int32_t rc;
    bool session;
  };
  // The order matters: the refusal comes last and follows a logon that succeeded, so it also shows
  // that a failed logon leaves no earlier session behind. User warned3355 is expected to answer 0,
  // whereas 3356 and 3357 come back as results alongside a usable session.
  for (const Case& c : {Case{"plain", kPassword, 0, true}, Case{"warned3355", kPassword, 0, true},
                        Case{"warned3356", kPassword, 3356, true},
                        Case{"warned3357", kPassword, 3357, true},
                        Case{"plain", "wrong", qelrepo::kLogonRefused, false}}) {
    int32_t ext = -1;
    EXPECT_EQ(QX_logon("V7A", c.user, c.password, &ext), c.rc) << c.user;
    EXPECT_EQ(QX_hasSession(), c.session) << c.user;
    std::vector<klv::KlvIndexClass> classes;
    EXPECT_EQ(QX_listIndexClasses(&classes, &ext), c.session ? 0 : kQxNoSession) << c.user;
    EXPECT_EQ(classes.empty(), !c.session) << c.user;
  }
  // A warning without a session (only the fault hook makes one) leaves the layer without one.
  qelrepo::setFault(qelrepo::Fault{"logon", 0, 3355, "warned"});
  int32_t ext = 0;
  EXPECT_EQ(QX_logon("V7A", "plain", kPassword, &ext), 3355);
  EXPECT_FALSE(QX_hasSession());
  // Searched after all the logons, so accepted, warned and refused attempts are covered. Because
  // "wrong" is the refused password, that word must not occur in any other trace text either.
  EXPECT_EQ(traceText().find(kPassword), std::string::npos);
  EXPECT_EQ(traceText().find("wrong"), std::string::npos);
}

TEST_F(Qx, CallsAfterLogoffFailWithoutReachingTheRepository) {
  int32_t ext = 0;
  std::string id;
  // The folder is made while the session exists, so the id used below is a real one and the
  // failures come from the missing session, not from an unknown item.
  ASSERT_EQ(QX_createFolder("Binder", {{"Title", "t"}}, &id, &ext), 0);
  ASSERT_EQ(QX_logoff(&ext), 0);
  uint16_t cls = 0;
  std::vector<std::string> values;
  QxAttrDefs defs;
  std::map<int, klv::KlvContentClass> ccs;
  EXPECT_EQ(QX_logoff(&ext), kQxNoSession);
  EXPECT_EQ(QX_getIndexClassId("Binder", &cls, &ext), kQxNoSession);
  EXPECT_EQ(QX_getAttrDefs(&defs, "Binder", &ext), kQxNoSession);
  EXPECT_EQ(QX_createFolderItem(101, {}, &id, &ext), kQxNoSession);
  EXPECT_EQ(QX_storeObject(id, "/dev/null", 1, 12, &ext), kQxNoSession);
  EXPECT_EQ(QX_addToFolder(id, id, &ext), kQxNoSession);
  EXPECT_EQ(QX_deleteItem(id, &ext), kQxNoSession);
  EXPECT_EQ(QX_listContentClasses(&ccs, &ext), kQxNoSession);
  EXPECT_EQ(QX_readFolderAttrs("Binder", id, &defs, &values), kQxNoSession);
  // The server list needs no session.
  std::vector<std::string> servers;
  EXPECT_EQ(QX_listServers(&servers, &ext), 0);
}

TEST_F(Qx, ClassNamesIgnoreCaseAttributeNamesDoNotAndNotFoundIsAFailure) {
  int32_t ext = 0;
  std::vector<klv::KlvIndexClass> classes;
  ASSERT_EQ(QX_listIndexClasses(&classes, &ext), 0);
  bool invoice = false;
  for (const auto& c : classes) {
    // rfind with position 0 can match only at the start, so this rejects the prefix and not the
    // same text further inside a name.
    EXPECT_NE(c.name.rfind("*KLV$", 0), 0u) << c.name;
    invoice |= c.name == "Invoice";
  }
  EXPECT_TRUE(invoice);

  uint16_t id = 0;
  EXPECT_EQ(QX_getIndexClassId("iNVOICE", &id, &ext), 0);
  EXPECT_EQ(id, 100);
  // An arbitrary marker: the failed lookup must leave the caller's id untouched.
  id = 4711;
  EXPECT_EQ(QX_getIndexClassId("Invoices", &id, &ext), kQxNoClass);
  EXPECT_EQ(id, 4711);
  EXPECT_EQ(QX_getAttrId("invoice", "Title", &id, &ext), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(QX_getAttrId("Invoice", "title", &id, &ext), kQxNoAttribute);

  QxAttrDefs defs;
  ASSERT_EQ(QX_getAttrDefs(&defs, "Invoice", &ext), 0);
  EXPECT_EQ(defs.size(), 11u);
  EXPECT_EQ(defs.at(6).info.name, "Amount");
  // One attribute whose information fails is left out, the others are read, its result stays.
  qelrepo::setFault(qelrepo::Fault{"attributes", 2, 6056, "locked"});
  EXPECT_EQ(QX_getAttrDefs(&defs, "Invoice", &ext), 6056);
  // The same map is passed again after holding 11 entries. One failed read out of 11 leaves 10,
  // which also shows that the call empties the map before filling it.
  EXPECT_EQ(defs.size(), 10u);

  std::string item;
  EXPECT_EQ(QX_createDocument("NoSuchClass", {}, &item, &ext), kQxNoClass);
  EXPECT_EQ(QX_createDocument("Invoice", {{"Owner", "me"}, {"owner", "x"}}, &item, &ext),
            kQxNoAttribute);
  EXPECT_TRUE(item.empty());
}

TEST_F(Qx, DocumentsAndFoldersAreCreatedStoredFiledAndDeleted) {
  int32_t ext = 0;
  std::string doc, folder;
  ASSERT_EQ(QX_createDocument("invoice", {{"Owner", "me"}, {"Amount", "12.5"}}, &doc, &ext), 0);
  EXPECT_LE(doc.size(), 16u);
  ASSERT_EQ(QX_createFolder("Binder", {{"Title", "box"}}, &folder, &ext), 0);
  const std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/page.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before QX_storeObject reads it.
  std::ofstream(path) << "page";
  EXPECT_EQ(QX_storeObject(doc, path, 1, 12, &ext), 0);
  EXPECT_EQ(QX_storeObject(doc, path, 1, 12, &ext), qelrepo::kDuplicatePart);
  EXPECT_EQ(QX_addToFolder(folder, doc, &ext), 0);

  QxAttrDefs defs;
  std::vector<std::string> values;
  ASSERT_EQ(QX_readFolderAttrs("Invoice", doc, &defs, &values), 0);
  ASSERT_EQ(values.size(), defs.size());
  // The values come in the order of the map, ascending attribute id, so one counter pairs them
  // with the definitions. Amount was given as "12.5" and is read back with two decimals.
  size_t pos = 0;
  for (const auto& [aid, def] : defs) {
    if (def.info.name == "Amount") EXPECT_EQ(values[pos], "12.50");
    if (def.info.name == "Owner") EXPECT_EQ(values[pos], "me");
    ++pos;
  }
  EXPECT_EQ(QX_createDocument("Invoice", {{"Owner", "me"}, {"Pages", "12x"}}, &doc, &ext),
            qelrepo::kBadValue);
  EXPECT_EQ(QX_deleteItem(folder, &ext), 0);
  EXPECT_EQ(QX_deleteItem(folder, &ext), qelrepo::kNoItem);
}

TEST_F(Qx, UpdateFolderTriesEveryPairAndReportsTheLastThatFailed) {
  int32_t ext = 0;
  std::string folder;
  ASSERT_EQ(QX_createFolder("Invoice", {{"Owner", "me"}}, &folder, &ext), 0);
  // Pages fails with a bad value, Title succeeds, Nope fails with no attribute and Count succeeds.
  // The result is therefore Nope's: neither the first failure nor the outcome of the final pair.
  EXPECT_EQ(QX_updateFolder("Invoice",
                            {{"Pages", "12x"}, {"Title", "new"}, {"Nope", "x"}, {"Count", "7"}},
                            folder, &ext),
            kQxNoAttribute);
  // Cleared so that the 3 checked below can only come from this call.
  ext = 0;
  EXPECT_EQ(QX_updateFolder("Invoice", {{"Owner", "you"}, {"Pages", "12x"}}, folder, &ext),
            qelrepo::kBadValue);
  EXPECT_EQ(ext, 3);
  QxAttrDefs defs;
  std::vector<std::string> values;
  ASSERT_EQ(QX_readFolderAttrs("Invoice", folder, &defs, &values), 0);
  std::map<std::string, std::string> byName;
  size_t pos = 0;
  for (const auto& [aid, def] : defs) byName[def.info.name] = values[pos++];
  EXPECT_EQ(byName["Title"], "new");
  EXPECT_EQ(byName["Count"], "7");
  EXPECT_EQ(byName["Owner"], "you");
  // The folder was created with Owner alone, and both attempts to set Pages to "12x" failed, so it
  // still has the value it got at creation.
  EXPECT_EQ(byName["Pages"], "1");
  EXPECT_EQ(QX_updateFolder("Nope", {{"Title", "x"}}, folder, &ext), kQxNoClass);
}

TEST_F(Qx, SearchFolderSkipsAnItemAnotherSessionHolds) {
  int32_t ext = 0;
  std::string a, b;
  ASSERT_EQ(QX_createFolder("Binder", {{"Title", "free"}}, &a, &ext), 0);
  ASSERT_EQ(QX_createFolder("Binder", {{"Title", "held"}}, &b, &ext), 0);
  // This second session is opened through the klv calls directly, leaving the session of the QX
  // layer in place. Opening b for writing under it is what holds the item.
  klv::KlvSession other = 0;
  ASSERT_EQ(klv::klvLogon("V7A", "plain", kPassword, &other).result, 0);
  klv::KlvHandle h = 0;
  ASSERT_EQ(klv::klvOpenAttributes(other, b, 101, klv::kKlvOpenWrite, &h).result, 0);

  QxAttrDefs defs;
  std::vector<QxFolderRow> rows;
  ASSERT_EQ(QX_searchFolder("binder", &defs, &rows), 0);
  std::vector<std::string> titles;
  for (const auto& r : rows) {
    EXPECT_NE(r.itemId, b);
    titles.push_back(r.values.at(0));
  }
  EXPECT_NE(std::find(titles.begin(), titles.end(), "free"), titles.end());
  const std::string trace = traceText();
  EXPECT_NE(trace.find("Item already checked out"), std::string::npos);
  EXPECT_NE(trace.find(" Hit"), std::string::npos);
  // Logging off releases the held item, since the handle is not closed separately. The next search
  // must then return exactly one row more than the first, whatever other Binder folders exist.
  klv::klvLogoff(other);
  ASSERT_EQ(QX_searchFolder("Binder", &defs, &rows), 0);
  EXPECT_EQ(rows.size(), titles.size() + 1);
}

TEST_F(Qx, ContentClassesEndWithTheCabinetsUnknownEntry) {
  int32_t ext = 0;
  std::map<int, klv::KlvContentClass> ccs;
  ASSERT_EQ(QX_listContentClasses(&ccs, &ext), 0);
  ASSERT_GE(ccs.size(), 5u);
  const auto& last = ccs.rbegin()->second;
  // The keys are positions counted from 0, so the highest key is the size less one and the added
  // entry comes last.
  EXPECT_EQ(ccs.rbegin()->first, static_cast<int>(ccs.size()) - 1);
  EXPECT_EQ(last.id, 0);
  EXPECT_EQ(last.name, "UNKNOWN");
  EXPECT_EQ(last.description, "Unknown Data");
}

TEST_F(Qx, ServerListGrowsBy848UpToItsBound) {
  // Seeding adds to the repository: these 20 servers and the suite's own make 21. At 53 bytes each
  // they need 1113 bytes, where 848 holds 16 names and 1696 holds 32.
  std::string seed = "qelrepo-seed 1\n";
  for (int i = 0; i < 20; ++i) seed += "server \"S" + std::to_string(100 + i) + "\"\n";
  ASSERT_TRUE(qelrepo::Repository::process().seed(seed).ok());
  int32_t ext = 0;
  std::vector<std::string> servers{"stale"};
  // 21 names of 53 bytes do not fit 848 bytes: the list comes with 1696.
  ASSERT_EQ(QX_listServers(&servers, &ext), 0);
  EXPECT_EQ(servers.size(), 21u);
  // With nth 0 the fault strikes on every call, so each larger buffer is refused too until the
  // bound is reached. Any other failure, as below, is passed on unchanged.
  qelrepo::setFault(qelrepo::Fault{"servers", 0, qelrepo::kListTooSmall, "small"});
  EXPECT_EQ(QX_listServers(&servers, &ext), kQxServerListTooLong);
  EXPECT_TRUE(servers.empty());
  qelrepo::setFault(qelrepo::Fault{"servers", 0, qelrepo::kNoServer, "gone"});
  EXPECT_EQ(QX_listServers(&servers, &ext), qelrepo::kNoServer);
}

TEST_F(Qx, Result6056KeepsItsReasonOtherFailuresLeaveIt) {
  int32_t ext = 0;
  std::string id;
  // A planted value: it must survive a failure other than 6056 and be overwritten by 6056, even
  // when the new reason is 0.
  setLastReasonCode(77);
  EXPECT_EQ(QX_createFolder("Nope", {}, &id, &ext), kQxNoClass);
  EXPECT_EQ(getLastReasonCode(), 77);
  qelrepo::setFault(qelrepo::Fault{"createItem", 0, 6056, "disk I/O error"});
  EXPECT_EQ(QX_createFolder("Binder", {}, &id, &ext), 6056);
  EXPECT_EQ(getLastReasonCode(), 0);  // the hook's failure carries no reason of its own
}

TEST(QxErrorText, FitsTheBufferWithItsTerminator) {
  struct Case {
    int32_t rc, ext;
    size_t size;
    const char* text;
  };
  // An ext of 0 drops the ExtRC part. Size 10 leaves nine characters, "QX Error:", plus the
  // terminator, and size 1 leaves room for the terminator alone.
  for (const Case& c : {Case{7002, 0, 64, "QX Error: RC=7002"},
                        Case{7007, 3, 64, "QX Error: RC=7007 ExtRC=3"},
                        Case{7007, 3, 10, "QX Error:"}, Case{-1, -2, 64, "QX Error: RC=-1 ExtRC=-2"},
                        Case{1, 0, 1, ""}}) {
    char buf[80];
    std::memset(buf, 'x', sizeof buf);
    QX_errorText(c.rc, c.ext, buf, c.size);
    EXPECT_STREQ(buf, c.text);
    // The first byte past the stated size must keep its filler. Sizes in the table have to stay
    // below 80 for this index to lie inside buf.
    EXPECT_EQ(buf[c.size], 'x');
  }
}

}  // namespace
