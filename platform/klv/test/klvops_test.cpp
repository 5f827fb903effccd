// klvops_test.cpp - the version-7 client operations: logon warnings keep a session, the server list
// against a capacity, index classes and attributes, the value table, the attribute opens
// between sessions, and the one search criterion.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "klv.h"
#include "qelrepo.h"
#include "qelrepotestseed.h"

namespace {

using namespace klv;

// Drives the klv client calls against two repositories, V7A and V7B, that are seeded once for the
// suite and live in this process. A test takes a session from logon(), creates items with
// invoice() or klvCreateItem, and checks them through read() or a listing call. What a test
// creates stays for the tests after it, so the exact hit list in the search test holds only while
// nothing else adds a folder of class 101.
class Klv : public ::testing::Test {
 protected:
  // The server list test expects exactly these two names in this order, so it depends on what is
  // seeded here.
  static void SetUpTestSuite() {
    ASSERT_TRUE(qelrepo::Repository::process().seed(qelrepotest::seed("V7A")).ok());
    ASSERT_TRUE(qelrepo::Repository::process().seed(qelrepotest::seed("V7B")).ok());
  }
  // Fits a user whose logon gives 0. A user with a logon warning gets a session too, but the
  // nonzero result would fail the check here.
  KlvSession logon(const char* user = "plain") {
    KlvSession s = 0;
    KlvReturn r = klvLogon("V7A", user, qelrepotest::kPassword, &s);
    EXPECT_EQ(r.result, 0);
    return s;
  }
  // Attribute 11 is among the default values because class 100 requires it: ValueTable creates an
  // item without it and gets kValueRequired.
  std::string invoice(KlvSession s, std::vector<KlvAttrValue> values = {{11, "me"}}) {
    std::string id;
    KlvReturn r = klvCreateItem(s, kKlvDocument, 100, values, &id);
    EXPECT_EQ(r.result, 0);
    return id;
  }
  // Opens under class 100, so it fits items made by invoice(). While another session holds the
  // item open for writing the open here gives kItemInUse, so a test closes its write handle before
  // it reads from a second session.
  std::string read(KlvSession s, const std::string& item, uint16_t attr) {
    KlvHandle h = 0;
    EXPECT_EQ(klvOpenAttributes(s, item, 100, kKlvOpenRead, &h).result, 0);
    std::string v;
    EXPECT_EQ(klvReadAttribute(s, h, attr, &v).result, 0);
    EXPECT_EQ(klvCloseAttributes(s, h).result, 0);
    return v;
  }
};

TEST_F(Klv, EachLogonWarningKeepsAUsableSession) {
  struct Case {
    const char* user;
    int32_t result;
  };
  // A nonzero result does not by itself mean that there is no session: 3355 to 3357 come with a
  // usable one, and a caller that gave up on them would leave it open.
  for (const Case& c : {Case{"plain", 0}, Case{"warned3355", 3355}, Case{"warned3356", 3356},
                        Case{"warned3357", 3357}}) {
    KlvSession s = 0;
    EXPECT_EQ(klvLogon("V7A", c.user, qelrepotest::kPassword, &s).result, c.result) << c.user;
    ASSERT_NE(s, 0) << c.user;
    std::vector<KlvIndexClass> classes;
    EXPECT_EQ(klvListIndexClasses(s, &classes).result, 0) << c.user;
    EXPECT_FALSE(classes.empty());
    EXPECT_EQ(klvLogoff(s).result, 0);
    // After the logoff the same number no longer names a session.
    EXPECT_EQ(klvListIndexClasses(s, &classes).result, qelrepo::kNoSession);
  }
  KlvSession s = 0;
  KlvReturn r = klvLogon("V7A", "plain", "wrong", &s);
  EXPECT_EQ(r.result, qelrepo::kLogonRefused);
  EXPECT_EQ(s, 0);
  EXPECT_STREQ(klvResultText(r.result), "logon refused");
}

TEST_F(Klv, ServerListOverASmallCapacityGives8175) {
  // The old entry shows that a refused call empties the list instead of leaving what the caller
  // had in it.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(klvListServers(0, &names).result, qelrepo::kListTooSmall);
  EXPECT_TRUE(names.empty());
  // One byte short of room for two entries is still refused.
  EXPECT_EQ(klvListServers(2 * kKlvServerEntrySize - 1, &names).result, qelrepo::kListTooSmall);
  // The caller grows its buffer by 848 bytes until the list fits.
  ASSERT_EQ(klvListServers(848, &names).result, 0);
  EXPECT_EQ(names, (std::vector<std::string>{"V7A", "V7B"}));
}

TEST_F(Klv, IndexClassesAttributesAndContentClasses) {
  KlvSession s = logon();
  std::vector<KlvIndexClass> classes;
  ASSERT_EQ(klvListIndexClasses(s, &classes).result, 0);
  std::vector<std::string> names;
  for (const auto& c : classes) names.push_back(c.name);
  // Looks for each name by itself, so the seed may hold further classes and their order is free.
  for (const char* n : {"*NOINDEX", "NOINDEX", "*KLV$SYSTEM", "Invoice", "Binder"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  EXPECT_EQ(std::find(names.begin(), names.end(), "KQRBASE"), names.end());  // a part type
  std::vector<uint16_t> ids;
  ASSERT_EQ(klvListClassAttributes(s, 100, &ids).result, 0);
  // Comparing the vectors checks the order as well: 11 comes first, ahead of 1 to 10, so the list
  // is not sorted by number.
  EXPECT_EQ(ids, (std::vector<uint16_t>{11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(klvListClassAttributes(s, 999, &ids).result, qelrepo::kNoItemType);
  KlvAttrInfo info;
  ASSERT_EQ(klvAttributeInfo(s, 6, &info).result, 0);
  EXPECT_EQ(info.name, "Amount");
  EXPECT_EQ(info.type, 6);
  EXPECT_EQ(klvAttributeInfo(s, 999, &info).result, qelrepo::kNoAttribute);
  std::vector<KlvContentClass> cc;
  ASSERT_EQ(klvListContentClasses(s, &cc).result, 0);
  // Must stop the test on a mismatch, because cc[3] below needs four entries.
  ASSERT_EQ(cc.size(), 4u);
  EXPECT_EQ(cc[3].id, 207);
}

TEST_F(Klv, ValueTable) {
  KlvSession s = logon();
  for (const auto& c : qelrepotest::kValueCases) {
    std::string id;
    KlvReturn r = klvCreateItem(s, kKlvDocument, 100, {{11, "me"}, {c.attr, c.text}}, &id);
    // A case without a stored form is one the repository must refuse; the id then stays empty, so
    // a caller cannot take it for a created item.
    if (!c.stored) {
      EXPECT_EQ(r.result, qelrepo::kBadValue) << c.attr << " " << c.text;
      EXPECT_TRUE(id.empty());
      continue;
    }
    ASSERT_EQ(r.result, 0) << c.attr << " " << c.text;
    EXPECT_LE(id.size(), 16u);
    // Compares with the stored form, not with the text given, since the two may differ for a value
    // that is accepted.
    EXPECT_EQ(read(s, id, c.attr), c.stored) << c.attr << " " << c.text;
  }
  // "" is no value; a required attribute needs one.
  std::string id = invoice(s, {{11, "me"}, {1, ""}});
  EXPECT_EQ(read(s, id, 1), "");
  // Attribute 11 is the one left out here; attribute 1 may be empty, as the item above shows.
  EXPECT_EQ(klvCreateItem(s, kKlvDocument, 100, {{1, "x"}}, &id).result, qelrepo::kValueRequired);
}

TEST_F(Klv, AttributeOpensBetweenSessions) {
  KlvSession a = logon(), b = logon();
  std::string doc = invoice(a);
  KlvHandle w = 0, h = 0;
  ASSERT_EQ(klvOpenAttributes(a, doc, 100, kKlvOpenWrite, &w).result, 0);
  // Another session's open, for reading or writing, and its delete are refused.
  EXPECT_EQ(klvOpenAttributes(b, doc, 100, kKlvOpenRead, &h).result, qelrepo::kItemInUse);
  EXPECT_EQ(klvOpenAttributes(b, doc, 100, kKlvOpenWrite, &h).result, qelrepo::kItemInUse);
  EXPECT_EQ(klvDeleteItem(b, doc).result, qelrepo::kDeleteRefused);
  // A handle is its session's only.
  EXPECT_EQ(klvSetAttribute(b, w, 1, "b").result, qelrepo::kBadHandle);
  ASSERT_EQ(klvSetAttribute(a, w, 1, "new").result, 0);
  // Setting a value does not check it: 40000 is above the SHORT limit of 32767, yet the call gives
  // 0 and the refusal comes with the write.
  ASSERT_EQ(klvSetAttribute(a, w, 3, "40000").result, 0);  // out of range for SHORT
  KlvReturn r = klvWriteAttribute(a, w);
  EXPECT_EQ(r.result, qelrepo::kBadValue);
  // The extended code carries the number of the attribute that was refused, here 3.
  EXPECT_EQ(r.extended, 3);
  // Attribute 3 is not set again, yet the next write succeeds, so the refused write must not leave
  // 40000 pending on the handle.
  ASSERT_EQ(klvSetAttribute(a, w, 1, "new").result, 0);
  ASSERT_EQ(klvWriteAttribute(a, w).result, 0);
  ASSERT_EQ(klvCloseAttributes(a, w).result, 0);
  EXPECT_EQ(read(b, doc, 1), "new");
  // Released at the close; a logoff releases as well.
  ASSERT_EQ(klvOpenAttributes(b, doc, 100, kKlvOpenWrite, &h).result, 0);
  // The handle h is left open on purpose, so that the logoff is what frees the item for session a.
  ASSERT_EQ(klvLogoff(b).result, 0);
  ASSERT_EQ(klvOpenAttributes(a, doc, 100, kKlvOpenWrite, &w).result, 0);
  // The holding session deletes.
  EXPECT_EQ(klvDeleteItem(a, doc).result, 0);
  // The handle outlives its item: closing it after the delete still gives 0.
  EXPECT_EQ(klvCloseAttributes(a, w).result, 0);
}

TEST_F(Klv, SearchRunsOnlyTheOneCriterion) {
  KlvSession s = logon();
  std::string f1, f2, other;
  ASSERT_EQ(klvCreateItem(s, kKlvFolder, 101, {{1, "one"}}, &f1).result, 0);
  ASSERT_EQ(klvCreateItem(s, kKlvFolder, 101, {}, &f2).result, 0);
  ASSERT_EQ(klvCreateItem(s, kKlvFolder, 102, {}, &other).result, 0);
  std::string doc = invoice(s);
  ASSERT_EQ(klvAddToFolder(s, f1, doc).result, 0);
  std::vector<std::string> hits;
  // f2 was created without values and is still a hit, so the criterion picks by class and is not
  // evaluated against the item's values. The folder of class 102 stays out.
  ASSERT_EQ(klvSearch(s, 101, "A-1 <> NULL", &hits).result, 0);
  EXPECT_EQ(hits, (std::vector<std::string>{f1, f2}));  // every folder item, documents never
  // The criterion is matched as exact text: another operator, an empty string, an addition or
  // lower case is refused.
  for (const char* c : {"A-1 = NULL", "", "A-1 <> NULL OR 1=1", "a-1 <> null"})
    EXPECT_EQ(klvSearch(s, 101, c, &hits).result, qelrepo::kQueryRefused) << c;
}

TEST_F(Klv, StoreObjectCopiesTheFileAndRefusesADuplicatePart) {
  KlvSession s = logon();
  std::string doc = invoice(s);
  const std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/klvpart.bmp";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before klvStoreObject reads it.
  std::ofstream(path) << "BM";
  ASSERT_EQ(klvStoreObject(s, doc, 1, 73, path).result, 0);
  // The part number decides: part 1 is taken, even though file and content class are the same.
  EXPECT_EQ(klvStoreObject(s, doc, 1, 73, path).result, qelrepo::kDuplicatePart);
  EXPECT_EQ(klvStoreObject(s, doc, 2, 73, path + ".missing").result, qelrepo::kFileUnreadable);
  std::vector<qelrepo::PartInfo> parts;
  int64_t rs = 0;
  int w = 0;
  // The parts are read from the repository itself, under a session of its own.
  ASSERT_TRUE(qelrepo::Repository::process().logon("V7A", "plain", qelrepotest::kPassword, 7, &rs, &w).ok());
  ASSERT_TRUE(qelrepo::Repository::process().parts(rs, doc, &parts).ok());
  // One part in all shows that neither refused call left anything behind.
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].contentClass, 73);
}

TEST_F(Klv, AFaultAtTheRepositoryReachesTheCaller) {
  KlvSession s = logon();
  qelrepo::setFault(qelrepo::Fault{"createItem", 0, 6056, "disk I/O error"});
  std::string id;
  KlvReturn r = klvCreateItem(s, kKlvDocument, 100, {{11, "me"}}, &id);
  // Cleared right after the one call, so that later creates do not meet the fault; the number 6056
  // must arrive unchanged.
  qelrepo::setFault(std::nullopt);
  EXPECT_EQ(r.result, 6056);
}

}  // namespace
