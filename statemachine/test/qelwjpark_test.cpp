// qelwjpark_test.cpp - a delivery whose parking fails part way, over scripted cabinets (sys as
// the system cabinet, file holding folder 5): the failure is written to the operation log with
// the document it leaves behind, and the block ends on the destination with the number the
// parking reached.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qelwjcb.h"
#include "qelwjtfix.h"

namespace {

using qelwjt::Item;
using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::message;
using qelwjtest::putU32;
using qelwjtest::storeDocBody;

class Park : public qelwjtest::SessionTest {
 protected:
  bool logged(const std::string& part) {
    for (int i = 0; i < 300; ++i) {
      for (const std::string& l : logLines(0))
        if (l.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(Park, AFailedParkingStepIsLoggedWithTheDocumentItLeaves) {
  const Item dbd{0, QELDF_ITEM_DBD, {0, 0, 0}, 32};
  const Item last{0, QELDF_ITEM_DATA, {1, 1, 1}, 3};
  struct Case {
    const char* name;
    std::vector<Item> items;  // what the system cabinet's retrieves hand out, in order
    const char* changeResult; // of the record's new comment
    const char* line;         // the operation-log line of the failure
  };
  const std::vector<Case> cases = {
      // The move into 30001 gets nothing from its retrieve: the document stays in 30000.
      {"move", {dbd, last}, nullptr, "message sent command=11001 tag=11007 doc=1 code=3"},
      // Moved, record stored, but its line cannot be written.
      {"record line", {dbd, last, dbd, last}, "ChangeDocDesc",
       "message sent command=11001 tag=11005 doc=77 code=128"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SessionTest::SetUp();
    qelwjt::Script sys = qelwjt::script("sys");
    sys.hasDocument = true;
    sys.items = k.items;
    if (k.changeResult != nullptr) sys.results[k.changeResult] = 902;
    qelwjt::setScript("sys", sys);
    qelwjt::Script file = qelwjt::script("file");
    file.results["StoreData"] = 2003;  // the destination fails: the delivery parks
    qelwjt::setScript("file", file);
    startHost();
    Client c;
    const QelwHInst inst = openSession(c);
    ASSERT_NE(inst, 0);
    std::vector<uint8_t> dbdBody;
    putU32(dbdBody, 1400);
    dbdBody.insert(dbdBody.end(), 28, 0);
    std::vector<uint8_t> tdb;
    for (uint32_t v : {0u, 1u, 1u, 1u, 3u}) putU32(tdb, v);
    tdb.insert(tdb.end(), {'a', 'b', 'c'});
    Answer a;
    ASSERT_TRUE(c.send(message(11001, 1, storeDocBody(5))));
    ASSERT_EQ(c.receive(&a), 0);
    ASSERT_TRUE(c.send(message(101, 1, dbdBody)));
    ASSERT_EQ(c.receive(&a), 0);
    ASSERT_TRUE(c.send(message(102, 1, tdb)));
    ASSERT_EQ(c.receive(&a), 0);
    ASSERT_EQ(a.tag, 0);  // the ACK with the transit number comes first
    EXPECT_EQ(a.result, 1);
    EXPECT_TRUE(logged(k.line));
    int folder = 0, destination = -1, doc = 0, state = 0;
    ASSERT_TRUE(qelwjtest::inspect(inst, [&](QelwInstance*, QelwjCB* cb) {
      folder = cb->folderId;
      destination = cb->destinationFolderId;
      doc = cb->docId;
      state = cb->state;
    }));
    EXPECT_EQ(folder, 5);
    EXPECT_EQ(destination, 0);
    EXPECT_EQ(doc, 1);  // the transit number, or the 30001 number once moved
    EXPECT_EQ(state, 1);
    if (k.changeResult != nullptr) {
      // The record starts without the parked document's comment (its copy into 30001 keeps
      // it), and its handle went although its line could not be written.
      EXPECT_EQ(qelwjt::countCalls("sys", "Comment client comment"), 1);
      EXPECT_EQ(qelwjt::countCalls("sys", "StoreDoc 30002"), 1);
      EXPECT_FALSE(qelwjt::isOpen("sys", 1));
      EXPECT_FALSE(qelwjt::isOpen("sys", 2));
    }
    host_.stop();
  }
}

TEST_F(Park, AClientsRecordStoreIsAnsweredAtOnceAndReleasesItsHandle) {
  startHost();
  Client c;
  ASSERT_NE(openSession(c), 0);
  ASSERT_TRUE(c.send(message(11001, 1, storeDocBody(QELDF_FOLDER_ERROR_MESSAGE))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.tag, 0);
  EXPECT_EQ(a.result, 77);
  EXPECT_TRUE(logged("end sent command=11001 tag=0 doc=77 code=0"));
  // The handle goes right after the ACK is sent.
  for (int i = 0; i < 300 && qelwjt::isOpen("sys", 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(qelwjt::isOpen("sys", 1));
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle 1"), 1);
}

}  // namespace
