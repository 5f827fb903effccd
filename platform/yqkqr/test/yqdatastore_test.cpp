// yqdatastore_test.cpp - the version-8 connector classes driven as the connector layer drives them:
// connect and its warnings, definitions and MIME types, the value table, documents with parts,
// check-out between sessions, folder collections, the two queries and the fault hook, and the
// exception's text.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "qelrepo.h"
#include "qelrepotestseed.h"
#include "yqkqr.h"

namespace {

// Runs the connector classes against the repository inside the test process, which is seeded once
// for the suite and not between tests. Each test gets a fresh fixture with a connected datastore
// and the fault hooks switched off. Tests of stored data write through one object, then open a
// second one by its pid and retrieve it, so that the compared values come from the repository and
// not from memory. The expected types, attributes, users and counts depend on the shared seed and
// change with it.
const std::string kPw = qelrepotest::kPassword;

class Yq : public ::testing::Test {
 protected:
  // Items made by one test are still there in the next, so a test should check items it made
  // itself or types that no other test uses.
  static void SetUpTestSuite() {
    ASSERT_TRUE(qelrepo::Repository::process().seed(qelrepotest::seed("V8")).ok());
  }
  void SetUp() override {
    // These switches belong to qelrepo and not to the fixture, so a test that stops halfway would
    // otherwise leave them on for the next one.
    qelrepo::setFault(std::nullopt);
    qelrepo::setShortPartCount(false);
    ds.connect("V8", "plain", kPw.c_str(), "");
  }
  // Makes and stores an item in one step. Values are given by attribute name, and obj itself is
  // returned, without a retrieve.
  std::shared_ptr<YqDataObjectKQR> create(YqDatastoreKQR& d, const char* type, int semantic,
                                          std::vector<std::pair<const char*, YqAny>> values) {
    auto obj = d.createObject(type, semantic);
    for (auto& [name, v] : values) obj->setData(obj->dataId("ATTR", name), v);
    obj->add();
    return obj;
  }
  std::shared_ptr<YqDataObjectKQR> invoice(YqDatastoreKQR& d) {
    // Invoice does not accept an item without an Owner, as ValueTable checks, so the helper sets
    // one.
    return create(d, "Invoice", kYqDocument, {{"Owner", YqAny(YqString("me"))}});
  }
  std::string file(const std::string& name, const std::string& content) {
    // QEL_TEST_TMP must name an existing writable directory, since its value goes straight into a
    // std::string.
    std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/" + name;
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // the path is used.
    std::ofstream(path) << content;
    return path;
  }
  // A document with parts as the store pipeline makes one: create, check out, add parts, update,
  // check in.
  std::shared_ptr<YqDataObjectKQR> document(int parts) {
    auto doc = invoice(ds);
    auto obj = ds.objectFromPid(doc->getPidObject().pidString());
    obj->retrieve();
    // The repository refuses the update below unless this session holds the item. The checkIn
    // afterwards frees it, so that tests can check it out again.
    ds.checkOut(*obj);
    auto coll = obj->getData(obj->dataId("ATTR", "YqParts")).asCollection();
    for (int i = 1; i <= parts; ++i) {
      auto part = ds.createObject("KQRBASE", kYqBasePart);
      // createObject returns a pointer to the base class; the cast relies on a part kind being
      // made as a YqLobKQR.
      auto* lob = static_cast<YqLobKQR*>(part.get());
      lob->setPartNumber(static_cast<uint32_t>(i));
      lob->setMimeType("image/tiff");
      lob->setContentFromFile(file("p" + std::to_string(i) + ".tif", "page").c_str());
      // This changes the collection in memory alone; the part reaches the repository with
      // obj->update().
      coll->addElement(YqAny(part));
    }
    obj->update();
    ds.checkIn(*obj);
    return obj;
  }
  YqDatastoreKQR ds;
};

TEST_F(Yq, ConnectWarningsAndRefusals) {
  struct Case {
    const char* user;
    int warning;
  };
  // A warning does not stop the connection: the two warned users get codes 2 and 6, and their
  // sessions still list item types.
  for (const Case& c : {Case{"plain", 0}, Case{"warned3355", 2}, Case{"warned3356", 6}}) {
    YqDatastoreKQR d;
    d.connect("V8", c.user, kPw.c_str(), "");
    EXPECT_TRUE(d.isConnected());
    EXPECT_EQ(d.connectWarning(), c.warning) << c.user;
    EXPECT_FALSE(d.datastoreDef().listEntities().empty());  // the session is usable
    d.disconnect();
    EXPECT_FALSE(d.isConnected());
  }
  YqDatastoreKQR d;
  EXPECT_EQ(d.listDataSources().size(), 1u);  // before any connect
  try {
    d.connect("V8", "plain", "wrong", "");
    FAIL();
  } catch (const YqException& e) {
    EXPECT_EQ(e.errorId(), qelrepo::kLogonRefused);
  }
  EXPECT_FALSE(d.isConnected());
  EXPECT_THROW(d.connect("V8", "plain", kPw.c_str(), "X=1"), YqException);
  // Both connects above failed and left d without a session. Invoice is a valid type, so the
  // missing connection is what makes this throw.
  EXPECT_THROW(d.createObject("Invoice", kYqDocument), YqException);  // not connected
}

TEST_F(Yq, ExceptionTextCarriesAnIdAndAMessageId) {
  try {
    ds.createObject("Nope", kYqDocument);
    FAIL();
  } catch (const YqException& e) {
    EXPECT_EQ(e.errorId(), qelrepo::kNoItemType);
    EXPECT_EQ(e.secondaryCode(), 0);
    const std::string t = e.text(0);
    // The whole text is compared because callers cut both ids out of it by position, so a change
    // of wording or punctuation can break them.
    EXPECT_EQ(t, "DSE7004: no such item type; KQR7004E item type Nope");
    // What the error texts cut from it: the part before the colon, the seven characters of
    // the message id after the semicolon.
    EXPECT_EQ(t.substr(0, t.find(':')), "DSE7004");
    EXPECT_EQ(t.substr(t.find("KQR", t.find(';')), 7), "KQR7004");
    EXPECT_STREQ(e.text(1), "");
    EXPECT_STREQ(e.what(), t.c_str());
  }
  // The fault hits the createItem call inside add. Its code and text must arrive unchanged,
  // without the DSE and KQR ids that the connector's own errors carry.
  qelrepo::setFault(qelrepo::Fault{"createItem", 0, 6056, "[SQL] 12345678901234567890 disk I/O"});
  try {
    invoice(ds);
    FAIL();
  } catch (const YqException& e) {
    EXPECT_EQ(e.errorId(), 6056);
    EXPECT_STREQ(e.text(), "[SQL] 12345678901234567890 disk I/O");  // a fault's text as given
  }
}

TEST_F(Yq, DefinitionsAsTheItemTypeFilterReadsThem) {
  auto& def = ds.datastoreDef();
  auto inv = def.retrieveEntity("Invoice");
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->getClassification(), 2);
  EXPECT_FALSE(inv->hasForeignKeys());
  EXPECT_FALSE(inv->isTextSearchable());
  EXPECT_FALSE(inv->hasChildEntities());
  EXPECT_TRUE(inv->listDependentEntities().empty());
  const auto& attrs = inv->listAttributes();
  ASSERT_EQ(attrs.size(), 11u);
  EXPECT_STREQ(attrs[0].getName(), "Owner");
  // Owner is the required attribute that the invoice helper fills in.
  EXPECT_FALSE(attrs[0].isNullable());
  EXPECT_EQ(attrs[3].getIntId(), 3);
  EXPECT_EQ(attrs[3].getDefaultType(), 1);
  EXPECT_STREQ(attrs[3].getDefaultValue().c_str(), "1");
  EXPECT_EQ(attrs[1].getDefaultType(), 0);
  auto notes = def.retrieveEntity("Notes");
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->isTextSearchable());
  auto rel = def.retrieveItemTypeRelations(notes->getEntityID());
  ASSERT_EQ(rel.size(), 2u);
  EXPECT_STREQ(rel[0].getTargetItemTypeName(), "KQRBASE");
  // The relation stores a target name, and its id was found by searching the types. Looking that
  // id up again must lead back to the same type.
  auto target = def.retrieveEntity(rel[0].getTargetItemTypeID());
  ASSERT_TRUE(target);
  EXPECT_STREQ(target->getName(), "KQRBASE");
  EXPECT_FALSE(def.retrieveEntity("Nope"));
  auto amount = def.getAttr("Amount");
  ASSERT_TRUE(amount);
  EXPECT_EQ(amount->getType(), 6);
  // Names are compared exactly, so the lower-case spelling finds nothing.
  EXPECT_FALSE(def.getAttr("amount"));
  auto raw = def.getAttr("Raw");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->getType(), 18);
}

TEST_F(Yq, MimeTypesByNameAndById) {
  auto& mgmt = ds.datastoreDef().administration().mimeTypeMgmt();
  auto list = mgmt.listMimeTypes();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].getId(), 1);
  auto bmp = mgmt.retrieveMimeType("image/bmp");
  ASSERT_TRUE(bmp);
  EXPECT_STREQ(bmp->getName(), "image/bmp");
  EXPECT_STREQ(bmp->getMimeType(), "image/bmp");
  EXPECT_STREQ(bmp->getDisplayName(), "Bitmap image");
  // Uses the id from the lookup by name, so both ways must agree on the same entry.
  auto byId = mgmt.retrieveMimeType(bmp->getId());
  ASSERT_TRUE(byId);
  EXPECT_STREQ(byId->getMimeType(), "image/bmp");
  // An unknown name or id gives a null pointer, not an exception.
  EXPECT_FALSE(mgmt.retrieveMimeType("image/png"));
  EXPECT_FALSE(mgmt.retrieveMimeType(static_cast<short>(99)));
}

TEST_F(Yq, ValueTable) {
  // Each case sets one attribute from text. A null stored field means that the repository must
  // refuse the text; otherwise it holds the form expected back, which need not equal the input.
  for (const auto& c : qelrepotest::kValueCases) {
    auto obj = ds.createObject("Invoice", kYqDocument);
    obj->setData(obj->dataId("ATTR", "Owner"), YqAny(YqString("me")));
    // setData checks the attribute id and the kind but not the text, so a bad text is accepted
    // here and refused in add.
    obj->setData(c.attr, YqAny(YqString(c.text)));
    if (!c.stored) {
      try {
        obj->add();
        ADD_FAILURE() << c.attr << " " << c.text;
      } catch (const YqException& e) {
        EXPECT_EQ(e.errorId(), qelrepo::kBadValue) << c.attr << " " << c.text;
      }
      continue;
    }
    ASSERT_NO_THROW(obj->add()) << c.attr << " " << c.text;
    // The value is read through a second object, because obj would just return the text that was
    // set on it.
    auto back = ds.objectFromPid(obj->getPidObject().pidString());
    ASSERT_TRUE(back);
    back->retrieve();
    EXPECT_EQ(back->getData(c.attr).text(), c.stored) << c.attr << " " << c.text;
  }
  // Typed values: kinds as the layer reads them, and "" or the null value as none.
  auto obj = create(ds, "Invoice", kYqDocument,
                    {{"Owner", YqAny(YqString("me"))},
                     {"Pages", YqAny::fromShort(-7)},
                     {"Count", YqAny::fromLong(70000)},
                     {"Amount", YqAny(YqDecimal("3.1"))},
                     {"Day", YqAny(YqDate(2026, 12, 19))},
                     {"At", YqAny(YqTime(6, 0, 0))},
                     {"Stamp", YqAny(YqTimestamp::fromText("2026-12-19-06.00.00.000000"))},
                     {"Weight", YqAny::fromDouble(0.5)},
                     {"Title", YqAny(YqString(""))}});
  auto back = ds.objectFromPid(obj->getPidObject().pidString());
  back->retrieve();
  EXPECT_EQ(back->getValue("Pages").kind(), kYqShort);
  EXPECT_EQ(back->getValue("Pages").asInteger(), -7);
  EXPECT_EQ(back->getValue("Count").kind(), kYqLong);
  EXPECT_EQ(back->getValue("Amount").kind(), kYqDecimal);
  // The value went in as "3.1" with scale 1 and comes back with two decimals, so the text changes
  // though the number does not.
  EXPECT_EQ(back->getValue("Amount").asDecimal().text(), "3.10");
  EXPECT_EQ(back->getValue("Amount").asDecimal().scale(), 2);
  EXPECT_EQ(back->getValue("Day").asDate().format("%Y-%m-%d"), "2026-12-19");
  EXPECT_EQ(back->getValue("At").asTime().format("%H.%M.%S"), "06.00.00");
  EXPECT_EQ(back->getValue("Stamp").kind(), kYqTimestamp);
  // 0.5 has an exact binary form, so a plain comparison is enough.
  EXPECT_EQ(back->getValue("Weight").asDouble(), 0.5);
  // Title was set to empty text and Ratio was not set at all; both read back as null.
  EXPECT_TRUE(back->getValue("Title").isNull());
  EXPECT_TRUE(back->getValue("Ratio").isNull());
  // A required attribute without a value.
  auto none = ds.createObject("Invoice", kYqDocument);
  try {
    // No value was set, so the missing Owner must stop the creation.
    none->add();
    FAIL();
  } catch (const YqException& e) {
    EXPECT_EQ(e.errorId(), qelrepo::kValueRequired);
  }
  // Bytes of a type-18 attribute.
  auto blob = create(ds, "Blobs", kYqDocument, {{"Raw", YqAny(YqByteArray("ab"))}});
  auto blobBack = ds.objectFromPid(blob->getPidObject().pidString());
  blobBack->retrieve();
  EXPECT_EQ(blobBack->getValue("Raw").kind(), kYqBytes);
  EXPECT_EQ(blobBack->getValue("Raw").asByteArray().bytes(), "ab");
}

TEST_F(Yq, CheckOutBelongsToTheSessionThatMadeIt) {
  YqDatastoreKQR other;
  other.connect("V8", "plain", kPw.c_str(), "");
  auto doc = invoice(ds);
  const std::string pid = doc->getPidObject().pidString();
  auto mine = ds.objectFromPid(pid.c_str());
  auto theirs = other.objectFromPid(pid.c_str());
  mine->retrieve();
  theirs->retrieve();
  const uint16_t title = mine->dataId("ATTR", "Title");
  // An update needs the session's own check-out.
  mine->setData(title, YqAny(YqString("mine")));
  // The repository refuses the values before update clears the dirty marks, so the change to the
  // title stays pending.
  EXPECT_THROW(mine->update(), YqException);
  ds.checkOut(*mine);
  EXPECT_TRUE(ds.isCheckedOut(*mine));
  // The same item is checked out for one session and not for the other, so the answer depends on
  // who asks.
  EXPECT_FALSE(other.isCheckedOut(*theirs));
  try {
    other.checkOut(*theirs);
    FAIL();
  } catch (const YqException& e) {
    EXPECT_EQ(e.errorId(), qelrepo::kHeldElsewhere);  // 491
  }
  theirs->setData(title, YqAny(YqString("theirs")));
  EXPECT_THROW(theirs->update(), YqException);
  try {
    theirs->del();
    FAIL();
  } catch (const YqException& e) {
    // Deleting an item that another session holds has its own error code, different from that of a
    // refused check-out.
    EXPECT_EQ(e.errorId(), qelrepo::kDeleteRefused);
  }
  // A session cannot release a check-out that it does not hold.
  EXPECT_THROW(other.checkIn(*theirs), YqException);
  mine->setData(title, YqAny(YqString("mine")));
  EXPECT_NO_THROW(mine->update());
  ds.checkIn(*mine);
  EXPECT_FALSE(ds.isCheckedOut(*mine));
  // A disconnect ends the check-outs of its session.
  other.checkOut(*theirs);
  other.disconnect();
  // mine was checked in before the other session took the item, so this succeeds only if the
  // disconnect released that hold.
  EXPECT_NO_THROW(ds.checkOut(*mine));
  EXPECT_NO_THROW(mine->del());
}

TEST_F(Yq, PartsAreStoredAtUpdateAndTheirNumbersUnique) {
  auto doc = document(2);
  auto back = ds.objectFromPid(doc->getPidObject().pidString());
  back->retrieve();
  auto parts = back->getData(back->dataId("ATTR", "YqParts")).asCollection();
  // The count comes from retrieve, which rebuilds the collection from the stored parts and marks
  // them as stored.
  EXPECT_EQ(parts->cardinality(), 2u);
  ds.checkOut(*back);
  auto dup = ds.createObject("KQRBASE", kYqBasePart);
  // Number 2 is already taken. The collection accepts the part all the same, and the repository
  // refuses it during update, when the two older parts are skipped.
  static_cast<YqLobKQR*>(dup.get())->setPartNumber(2);
  static_cast<YqLobKQR*>(dup.get())->setMimeType("image/tiff");
  static_cast<YqLobKQR*>(dup.get())->setContentFromFile(file("dup.tif", "x").c_str());
  parts->addElement(YqAny(dup));
  try {
    back->update();
    FAIL();
  } catch (const YqException& e) {
    EXPECT_EQ(e.errorId(), qelrepo::kDuplicatePart);
  }
  EXPECT_THROW(ds.createObject("KQRBASE", kYqTextPart), YqException);  // type and kind disagree
}

TEST_F(Yq, FolderCollectionFilesDocumentsAndADeleteLeavesIt) {
  auto folder = create(ds, "Binder", kYqFolder, {{"Title", YqAny(YqString("Box"))}});
  EXPECT_EQ(folder->dataId("ATTR", "YqParts"), 0);
  auto d1 = document(1), d2 = document(1);
  for (const auto& d : {d1, d2}) {
    // Each round opens the folder again with its members loaded. The update sends the complete
    // list, so the second round has to start with the first document in it.
    auto f = ds.objectFromPid(folder->getPidObject().pidString());
    f->retrieve(kYqRetrieveFolder);
    ds.checkOut(*f);
    const uint16_t id = f->dataId("ATTR", "YqFolder");
    ASSERT_NE(id, 0);
    f->getData(id).asCollection()->addElement(YqAny(d));
    f->update();
    ds.checkIn(*f);
  }
  // Counts through a fresh object each time, so the result is what the repository holds.
  auto count = [&] {
    auto f = ds.objectFromPid(folder->getPidObject().pidString());
    f->retrieve(kYqRetrieveFolder);
    return f->getData(f->dataId("ATTR", "YqFolder")).asCollection()->cardinality();
  };
  EXPECT_EQ(count(), 2u);
  d1->del();
  // Nobody edited the folder, so the repository itself must have dropped the deleted document from
  // it.
  EXPECT_EQ(count(), 1u);
  EXPECT_FALSE(ds.objectFromPid(d1->getPidObject().pidString()));  // gone: none, no throw
  folder->del();
  EXPECT_TRUE(ds.objectFromPid(d2->getPidObject().pidString()));  // the member stays
}

TEST_F(Yq, TheTwoQueriesAndTheShortPartCount) {
  // The query below must return exactly these two, so no other test in this suite may create a
  // Scans folder.
  auto f1 = create(ds, "Scans", kYqFolder, {});
  auto f2 = create(ds, "Scans", kYqFolder, {});
  // A folder of another type, which the Scans query must leave out.
  create(ds, "Notes", kYqFolder, {{"Title", YqAny(YqString("elsewhere"))}});
  auto cursor = ds.execute("/Scans[@SEMANTICTYPE = 2 AND @VERSIONID = latest-version(.)]",
                           kYqQueryType, nullptr);
  std::vector<std::string> ids;
  while (auto item = cursor->fetchNext()) ids.push_back(item->getPidObject().getItemId());
  cursor->close();
  // Vectors are compared, so the order counts too: the folders must come in the order they were
  // created.
  EXPECT_EQ(ids, (std::vector<std::string>{f1->getPidObject().getItemId(),
                                           f2->getPidObject().getItemId()}));

  auto doc = document(3);
  const std::string q = std::string("/Invoice[@ITEMID = \"") + doc->getPidObject().getItemId() +
                        "\"]/KQRPARTS/@SYSREFERENCEATTRS => *";
  const std::vector<YqNVPair> options{YqNVPair("RETRIEVE_OPTION", YqAny::fromLong(4)),
                                      YqNVPair("End", YqAny::fromLong(0))};
  // Runs the query anew and fetches until the cursor gives null, so each count reflects the hook's
  // current setting.
  auto countParts = [&] {
    auto c = ds.execute(q.c_str(), kYqQueryType, &options);
    size_t n = 0;
    while (c->fetchNext()) ++n;
    return n;
  };
  EXPECT_EQ(countParts(), 3u);
  qelrepo::setShortPartCount(true);
  // Three parts are still stored; the hook makes the query return one fewer.
  EXPECT_EQ(countParts(), 2u);
  qelrepo::setShortPartCount(false);

  // Each text departs from the two accepted queries: one has no condition, one asks for semantic
  // type 1 instead of 2, and one is SQL.
  for (const char* bad : {"/Invoice", "/Scans[@SEMANTICTYPE = 1 AND @VERSIONID = latest-version(.)]",
                          "SELECT * FROM items"}) {
    try {
      ds.execute(bad, kYqQueryType, nullptr);
      ADD_FAILURE() << bad;
    } catch (const YqException& e) {
      EXPECT_EQ(e.errorId(), qelrepo::kQueryRefused) << bad;
    }
  }
  EXPECT_THROW(ds.execute(q.c_str(), kYqQueryType, nullptr), YqException);  // no RETRIEVE_OPTION
  // The text and options are those that worked above, so the query type alone causes the refusal.
  EXPECT_THROW(ds.execute(q.c_str(), 1, &options), YqException);
}

// These checks use the value classes alone and need neither the fixture nor a repository.
TEST(YqValues, TextFormsAndStrictReading) {
  EXPECT_EQ(YqDate::fromText("2026-02-28").format("%Y-%m-%d"), "2026-02-28");
  EXPECT_THROW(YqDate::fromText("2026-2-28"), YqException);
  // The pattern fits, so this reaches the day table in the YqDate constructor.
  EXPECT_THROW(YqDate::fromText("2026-02-30"), YqException);
  EXPECT_EQ(YqTime::fromText("23.59.58").format("%H.%M.%S"), "23.59.58");
  EXPECT_THROW(YqTime::fromText("23:59:58"), YqException);
  EXPECT_EQ(YqTimestamp::fromText("2026-12-19-05.06.07").text(), "2026-12-19-05.06.07.000000");
  // A short fraction counts from the left: one digit 5 means half a second.
  EXPECT_EQ(YqTimestamp::fromText("2026-12-19-05.06.07.5").microsecond(), 500000);
  EXPECT_THROW(YqTimestamp::fromText("2026-12-19-05.06.07.1234567"), YqException);
  EXPECT_EQ(YqDecimal("12.500").scale(), 3);
  EXPECT_EQ(YqDecimal("7", 2).text(), "7.00");
  // Exponents are refused, so the text of a decimal stays in plain notation.
  EXPECT_THROW(YqDecimal("1.5e3"), YqException);
  EXPECT_THROW(YqDecimal("."), YqException);
  EXPECT_EQ(YqString("-42x").asInt(), -42);
  // Unlike the strict readers above, asInt does not throw: it ignores trailing characters and
  // gives 0 when there are no digits.
  EXPECT_EQ(YqString("abc").asInt(), 0);
  EXPECT_EQ(YqAny::fromDouble(1.5).text(), "1.5");
  // The accessor does not turn a number into a string; text() is the way to get one.
  EXPECT_THROW(YqAny::fromShort(1).asString(), YqException);
}

}  // namespace
