// qelwjdlv_test.cpp - a document from a device reaches its folder, or is parked with an error
// record: end to end over the real session layer, the state machine and the real system
// cabinet, with devices storing through the client library and raw messages for what a device
// never sends. Also the error record's line and the copy's checks of a source cabinet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelwjcb.h"
#include "qelwjdfix.h"
#include "qelwjtcli.h"

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::kAcceptFolder;
using qelwjtest::kClosedFolder;
using qelwjtest::kFailFolder;
using qelwjtest::message;
using qelwjtest::pattern;
using qelwjtest::putU32;
using qelwjtest::storeDocBody;

constexpr int kTransit = QELDF_FOLDER_SYSTEM;
constexpr int kParked = QELDF_FOLDER_ERROR_DOCUMENT;
constexpr int kRecords = QELDF_FOLDER_ERROR_MESSAGE;

std::vector<uint8_t> dbdBody(uint32_t format) {
  std::vector<uint8_t> b;
  putU32(b, format);
  b.insert(b.end(), 28, 0);
  return b;
}

std::vector<uint8_t> tdbBody(uint32_t start, uint32_t end, uint32_t docEnd,
                             const std::string& data) {
  std::vector<uint8_t> b;
  for (uint32_t v : {0u, start, end, docEnd, static_cast<uint32_t>(data.size())}) putU32(b, v);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::string comment(const QelDfDocDescription& d) {
  return std::string(d.DocComment, static_cast<size_t>(d.DocCommentLen));
}

class Delivery : public qelwjtest::DeliveryTest {
 protected:
  // The one record added to 30002 since `before`, with its number. The store ends at its ACK,
  // before the delivery has failed, and a record gets its line only after it is stored: this
  // waits for the line, at most 10 s.
  bool newRecord(const std::vector<int>& before, int* number, QelDfDocDescription* desc) {
    if (!waitCount(kRecords, before.size() + 1)) return false;
    for (int n : indexOf(kRecords)) {
      if (std::find(before.begin(), before.end(), n) != before.end()) continue;
      *number = n;
      for (int i = 0; i < 1000; ++i) {
        if (!descriptionOf(kRecords, n, desc)) return false;
        if (desc->DocCommentLen > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return true;
    }
    return false;
  }
  // Expects the line of a parked document: 14 time characters, five TABs, the destination,
  // the record, the 30001 number, the message.
  void expectRecord(int destination, const std::vector<int>& parkedBefore,
                    const std::vector<int>& recordsBefore, const std::string& text) {
    int record = 0;
    QelDfDocDescription rec;
    ASSERT_TRUE(newRecord(recordsBefore, &record, &rec));
    ASSERT_TRUE(waitCount(kParked, parkedBefore.size() + 1));
    int parked = 0;
    for (int n : indexOf(kParked))
      if (std::find(parkedBefore.begin(), parkedBefore.end(), n) == parkedBefore.end()) parked = n;
    QelDfDocDescription doc;
    ASSERT_TRUE(descriptionOf(kParked, parked, &doc));
    const std::string expected = std::string(doc.DocCreateDateTime, 14) + "\t\t\t\t\t" +
                                 std::to_string(destination) + "\t" + std::to_string(record) +
                                 "\t" + std::to_string(parked) + "\t" + text;
    EXPECT_EQ(comment(rec), expected);
    EXPECT_EQ(std::string(rec.DocOwnerName, static_cast<size_t>(rec.DocOwnerNameLen)), "scanner");
    EXPECT_EQ(comment(doc), "three pages");  // the parked document keeps its own comment
  }
};

TEST_F(Delivery, AThreeBlockDocumentArrivesWholeAndLeavesTheSystemFoldersEmpty) {
  startHost();
  const std::vector<int> transit = indexOf(kTransit), parked = indexOf(kParked),
                         records = indexOf(kRecords);
  const std::vector<std::string> blocks = {pattern(70000, 1), pattern(1, 2), pattern(5000, 3)};
  int doc = 0;
  ASSERT_EQ(store(kAcceptFolder, blocks, &doc), 0);
  EXPECT_GT(doc, 0);  // the transit number
  ASSERT_TRUE(logged("Storing into folder 5[Inbox] finished.", 110));
  const std::vector<qelwjtest::Arrived> got = arrived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, blocks[0] + blocks[1] + blocks[2]);
  EXPECT_NE(got[0].description.find("owner=scanner\ncomment=three pages\n"), std::string::npos);
  for (const char* format : {"dbd=78050000", "dbd=79050000", "dbd=7a050000"})
    EXPECT_NE(got[0].description.find(format), std::string::npos) << format;
  EXPECT_NE(got[0].description.find("bytes=75001\n"), std::string::npos);
  EXPECT_TRUE(waitCount(kTransit, transit.size()));  // the transit document goes after the line
  EXPECT_EQ(indexOf(kTransit), transit);
  EXPECT_EQ(indexOf(kParked), parked);
  EXPECT_EQ(indexOf(kRecords), records);
  EXPECT_TRUE(logged("end sent command=11001 tag=0 doc=" + std::to_string(doc), 0));
}

TEST_F(Delivery, AFailingLastStoreParksTheDocumentWithOneRecordNamingIt) {
  startHost();
  const std::vector<int> transit = indexOf(kTransit), parked = indexOf(kParked),
                         records = indexOf(kRecords);
  int doc = 0;
  ASSERT_EQ(store(kFailFolder, {pattern(100, 4), pattern(62001, 5), pattern(3, 6)}, &doc), 0);
  expectRecord(kFailFolder, parked, records, "Cabinet error. : The last page could not be stored.");
  EXPECT_EQ(indexOf(kTransit), transit);
  EXPECT_TRUE(logged("Storing into Quarrix 7[Archive] failed.", 110));
  EXPECT_EQ(inboxFiles(), 0u);  // the aborted store left nothing behind
}

TEST_F(Delivery, AFolderWhoseCabinetIsNotUsableIsParkedWith131) {
  startHost();
  const std::vector<int> transit = indexOf(kTransit), parked = indexOf(kParked),
                         records = indexOf(kRecords);
  int doc = 0;
  ASSERT_EQ(store(kClosedFolder, {pattern(10, 7)}, &doc), 0);
  expectRecord(kClosedFolder, parked, records, "Incorrect destination folder ID.");
  EXPECT_EQ(indexOf(kTransit), transit);
  EXPECT_TRUE(logged("Storing the data failed. The destination does not exist.", 110));
}

TEST_F(Delivery, ARecordStoreIsAnsweredAtOnceAndItsNumberNeverAcknowledgesALaterStore) {
  startHost();
  const std::vector<int> records = indexOf(kRecords);
  Client c;
  ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
  ASSERT_TRUE(c.send(message(11001, 1, storeDocBody(kRecords))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_EQ(a.tag, 0);
  ASSERT_TRUE(a.hasResult);
  const int record = a.result;
  EXPECT_EQ(indexOf(kRecords).size(), records.size() + 1);  // kept after its handle went

  ASSERT_TRUE(c.send(message(11001, 1, storeDocBody(kAcceptFolder))));
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.tag, 100);
  ASSERT_TRUE(c.send(message(101, 1, dbdBody(1400))));
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.tag, 103);
  ASSERT_TRUE(c.send(message(102, 1, tdbBody(1, 1, 1, "abc"))));
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_EQ(a.tag, 0);
  EXPECT_NE(a.result, record);
  ASSERT_TRUE(logged("Storing into folder 5[Inbox] finished.", 110));
  ASSERT_EQ(arrived().size(), 1u);
  EXPECT_EQ(arrived()[0].data, "abc");
}

TEST_F(Delivery, AStoreIntoTheTransitFolderItselfStaysThere) {
  startHost();
  const std::vector<int> transit = indexOf(kTransit);
  Client c;
  ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
  Answer a;
  ASSERT_TRUE(c.send(message(11001, 1, storeDocBody(kTransit))));
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_EQ(a.tag, 100);
  ASSERT_TRUE(c.send(message(101, 1, dbdBody(1400))));
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_TRUE(c.send(message(102, 1, tdbBody(1, 1, 1, "kept"))));
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_EQ(a.tag, 0);
  std::vector<int> want = transit;
  want.push_back(a.result);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(indexOf(kTransit), want);
  EXPECT_FALSE(logged("Storing into", 110, 300));  // nothing was delivered
  EXPECT_TRUE(arrived().empty());
}

// The ACK of a store goes out only once the document is durable: the registry's sync of its
// completion (which follows the data files' own flushes) returns before the ACK leaves. The
// seam is the registry's hook, told of every sync and holding it a while; a sync that fails
// is answered with a NACK and leaves no document behind.
TEST_F(Delivery, TheAckLeavesOnlyAfterTheCompletionIsSynced) {
  startHost();
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::vector<Clock::time_point> synced;  // when each sync was let through
  bool refuse = false;
  qelreg::Registry::setFaultHook([&](qelreg::Op op, std::string_view, std::string_view) {
    if (op != qelreg::Op::Sync) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> lock(mu);
    synced.push_back(Clock::now());
    return refuse;
  });
  auto storeOne = [&](Answer* last) {
    Client c;
    ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
    Answer a;
    ASSERT_TRUE(c.send(message(11001, 1, storeDocBody(kTransit))));
    ASSERT_EQ(c.receive(&a), 0);
    ASSERT_EQ(a.tag, 100);
    ASSERT_TRUE(c.send(message(101, 1, dbdBody(1400))));
    ASSERT_EQ(c.receive(&a), 0);
    ASSERT_TRUE(c.send(message(102, 1, tdbBody(1, 1, 1, "durable"))));
    ASSERT_EQ(c.receive(last), 0);
  };
  const std::vector<int> transit = indexOf(kTransit);
  Answer ack;
  storeOne(&ack);
  const Clock::time_point answered = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_FALSE(synced.empty()) << "the completion was never synced";
    EXPECT_EQ(ack.tag, 0);
    // The ACK came after the sync was let through, not while it was held.
    EXPECT_GE(answered, synced.back());
    synced.clear();
    refuse = true;
  }
  Answer nack;
  storeOne(&nack);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_NE(nack.tag, 0) << "a store whose sync failed was acknowledged";
  std::vector<int> want = transit;
  want.push_back(ack.result);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(indexOf(kTransit), want);
}

// Each case opens a store into folder 5 and then sends what a device would never send.
TEST_F(Delivery, WrongMessagesInTheMiddleOfAStoreAreAnsweredAndLeaveNoPartialDocument) {
  startHost();
  const std::vector<int> transit = indexOf(kTransit);
  using Msgs = std::vector<std::vector<uint8_t>>;
  const std::vector<uint8_t> dbd = message(101, 1, dbdBody(1400));
  const std::vector<uint8_t> inBlock = message(102, 1, tdbBody(1, 0, 0, "x"));
  std::vector<uint8_t> badSource = storeDocBody(kAcceptFolder);
  badSource[4] = 3;  // DataSource 3
  struct Case {
    const char* name;
    std::vector<uint8_t> open;  // the StoreDoc
    Msgs before;                // accepted first
    std::vector<uint8_t> bad;
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"descriptor sequence", message(11001, 1, storeDocBody(5)), {}, message(101, 2, dbdBody(1400)),
       2, "Incorrect message sequence ID."},
      {"data sequence", message(11001, 1, storeDocBody(5)), {dbd}, message(102, 0, tdbBody(1, 1, 1, "x")),
       2, "Incorrect message sequence ID."},
      {"end without block end", message(11001, 1, storeDocBody(5)), {dbd},
       message(102, 1, tdbBody(1, 0, 1, "x")), 128, "Incorrect start and end flags."},
      {"no block start after a descriptor", message(11001, 1, storeDocBody(5)), {dbd},
       message(102, 1, tdbBody(0, 1, 1, "x")), 128, "Incorrect start and end flags."},
      {"flag word 2", message(11001, 1, storeDocBody(5)), {dbd},
       message(102, 1, tdbBody(1, 2, 1, "x")), 128, "The start and end flags are incorrect."},
      {"descriptor inside a block", message(11001, 1, storeDocBody(5)), {dbd, inBlock}, dbd, 7,
       "Incorrect message sequence."},
      {"data before a descriptor", message(11001, 1, storeDocBody(5)), {},
       message(102, 1, tdbBody(1, 1, 1, "x")), 7, "Incorrect message sequence."},
      {"a command inside a store", message(11001, 1, storeDocBody(5)), {dbd},
       message(11001, 2, storeDocBody(5)), 7, "Incorrect message sequence."},
      {"bad DataSource", message(11001, 1, badSource), {}, {}, 131, "DataSource is incorrect."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
    ASSERT_TRUE(c.send(k.open));
    Answer a;
    ASSERT_EQ(c.receive(&a), 0);
    if (!k.bad.empty()) {
      ASSERT_EQ(a.tag, 100);
      for (const auto& m : k.before) {
        ASSERT_TRUE(c.send(m));
        ASSERT_EQ(c.receive(&a), 0);
        ASSERT_EQ(a.tag, 103);
      }
      ASSERT_TRUE(c.send(k.bad));
      ASSERT_EQ(c.receive(&a), 0);
    }
    EXPECT_EQ(a.tag, 1);
    EXPECT_EQ(a.nackCode, k.code);
    EXPECT_EQ(a.nackText, k.text);
    EXPECT_EQ(indexOf(kTransit), transit);
  }
  // A NACK from the client ends the store without an answer; the session waits for commands.
  Client c;
  ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
  ASSERT_TRUE(c.send(message(11001, 1, storeDocBody(5))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_TRUE(c.send(dbd));
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_TRUE(c.send(message(1, 1, qelwjtest::nackBody(3, "device stopped"))));
  EXPECT_TRUE(logged("Nack received.", 100));
  ASSERT_TRUE(c.send(message(103, 1)));
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, 7);  // an answer: the session is in command wait again
  EXPECT_EQ(indexOf(kTransit), transit);
  EXPECT_EQ(inboxFiles(), 0u);
}

TEST_F(Delivery, ATimeOutInTheMiddleOfAStoreClosesTheSessionAndLeavesNoPartialDocument) {
  startHost(600, 1);
  const std::vector<int> transit = indexOf(kTransit);
  Client c;
  ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
  ASSERT_TRUE(c.send(message(11001, 1, storeDocBody(5))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_TRUE(c.send(message(101, 1, dbdBody(1400))));
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_TRUE(c.send(message(102, 1, tdbBody(1, 0, 0, "part"))));
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_TRUE(c.waitClosed(5000));
  EXPECT_TRUE(logged("Session timeout.", 100));
  EXPECT_EQ(indexOf(kTransit), transit);
}

TEST(ErrorInfoLine, HoldsNineFieldsAndIsCutInTheMessageOnACharacterBoundary) {
  QelDfDocDescription d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(d.DocCreateDateTime, "20261219041500", 14);
  EXPECT_EQ(qelwjErrorInfoLine(d, 7, 12, 3, "Failed."), "20261219041500\t\t\t\t\t7\t12\t3\tFailed.");
  EXPECT_EQ(qelwjErrorInfoLine(d, 7, 12, 3, ""), "20261219041500\t\t\t\t\t7\t12\t3\t");
  std::string longText;
  while (longText.size() < 1100) longText += "\xe6\x96\x87";  // a three-byte character
  const std::string line = qelwjErrorInfoLine(d, 4294967295u, 2147483647, 2147483647, longText);
  const std::string head = "20261219041500\t\t\t\t\t4294967295\t2147483647\t2147483647\t";
  ASSERT_LE(line.size(), 1024u);
  EXPECT_GT(line.size(), 1020u);
  EXPECT_EQ(line.substr(0, head.size()), head);
  EXPECT_EQ((line.size() - head.size()) % 3, 0u);  // whole characters only
}

}  // namespace
