// qelxsfail_test.cpp - what each request gives when the unit refuses, closes, stays silent or is
// not there; the hFU rule across a restart of the unit; credentials and the trace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelwdmsg.h"
#include "qelwu.h"
#include "qelxstestenv.h"

using namespace qelxstest;
using qelxsfake::Fault;

namespace {

// rc is the request's return value and detail the number it writes through its last pointer. The
// runners below start that number at 0, so a request that reports none reads as 0.
struct Outcome {
  int rc;
  int detail;
};

// One of every kind of request, against the unit slm/hFU.
struct Call {
  const char* name;
  // Takes the unit and the hFU as arguments, so the same request can go to a live unit, to a port
  // where nobody listens or to a stale handle.
  std::function<Outcome(SLMID, int)> run;
};

// The list pointer starts null and goes to qelxsFreeBuffer whatever the return code, so failing
// requests need no separate path.
Outcome listFolders(SLMID slm, int hfu) {
  QelxsFolderList* list = nullptr;
  int d = 0;
  int rc = qelxsListFolder(slm, hfu, nullptr, nullptr, &list, &d);
  qelxsFreeBuffer(list);
  return {rc, d};
}

// Tests also pick entries by position: kCalls[1] is ListFolderDoc and kCalls[3] is StoreDoc. Add
// new requests at the end, or change those indexes too.
const Call kCalls[] = {
    {"ListFolder", listFolders},
    {"ListFolderDoc",
     [](SLMID slm, int hfu) {
       QelxsDocList* list = nullptr;
       int d = 0;
       int rc = qelxsListFolderDoc(slm, hfu, nullptr, nullptr, 5, &list, &d);
       qelxsFreeBuffer(list);
       return Outcome{rc, d};
     }},
    {"RetrieveDoc",
     [](SLMID slm, int hfu) {
       QelxsDataDestination dest{};
       dest.kind = QELXS_DEST_KEEP;
       // Folder 5, document 1: the document SetUp puts there. The copy, move and delete requests
       // below name the same one.
       QelxsRetrieveRequest r{5, 1, &dest, 0, 0};
       int h = 0, d = 0;
       int rc = qelxsRetrieveDoc(slm, hfu, nullptr, nullptr, &r, &h, &d);
       return Outcome{rc, d};
     }},
    {"StoreDoc",
     [](SLMID slm, int hfu) {
       // One block of format 1000 holding the single byte "x". The block, the data and the source
       // are linked by pointers, so they must all live until qelxsStoreDoc returns.
       QelxsStoreBlock b{1000, nullptr, "x", 1};
       QelxsStoreData data{1, &b, 0};
       QelxsDataSource src{};
       src.kind = QELXS_SOURCE_DATA;
       src.data = &data;
       QelxsStoreRequest r{5, &src, nullptr, nullptr, nullptr, nullptr};
       int n = 0, d = 0;
       int rc = qelxsStoreDoc(slm, hfu, nullptr, nullptr, &r, &n, &d);
       return Outcome{rc, d};
     }},
    {"CopyDoc",
     [](SLMID slm, int hfu) {
       // Folder 6 does not exist in the unit at first; the unit makes it when the copy or the move
       // arrives there.
       int32_t to = 6;
       QelxsCopyRequest r{5, 1, &to, nullptr};
       int n = 0, d = 0;
       int rc = qelxsCopyDoc(slm, hfu, nullptr, nullptr, &r, &n, &d);
       return Outcome{rc, d};
     }},
    {"MoveDoc",
     [](SLMID slm, int hfu) {
       int32_t to = 6;
       QelxsMoveRequest r{5, 1, &to, nullptr};
       int n = 0, d = 0;
       int rc = qelxsMoveDoc(slm, hfu, nullptr, nullptr, &r, &n, &d);
       return Outcome{rc, d};
     }},
    {"DeleteDoc",
     [](SLMID slm, int hfu) {
       QelxsDeleteRequest r{5, 1};
       int d = 0;
       int rc = qelxsDeleteDoc(slm, hfu, nullptr, nullptr, &r, &d);
       return Outcome{rc, d};
     }},
};

class Failures : public ::testing::Test {
 protected:
  // The reset comes before addDoc, because the tests count on this document getting number 1.
  void SetUp() override {
    resetUnit();
    qelxsfake::Doc d;
    d.blocks.push_back({1000, "x"});
    unit().addDoc(5, d);  // document 1 of folder 5, so that only the fault decides
  }
  void TearDown() override { resetUnit(); }
};

// The fault stays set for every command and is answered before the unit looks at its folders. So
// the copy, move and delete in the table change nothing, and each request meets the same state.
TEST_F(Failures, NackGives10003WithTheNackCode) {
  unit().setFault(Fault::NackCommand, 128);
  for (const Call& c : kCalls) {
    Outcome o = c.run(localSlm(), kHfu);
    EXPECT_EQ(QELXS_RC_NACK, o.rc) << c.name;
    EXPECT_EQ(128, o.detail) << c.name;
  }
}

// Here the unit accepts the store command and refuses only when the first block description
// arrives, so the client must take a NACK where it expects to be asked for more data.
TEST_F(Failures, NackInTheMiddleOfAStoreEndsIt) {
  unit().setFault(Fault::NackOnData, 0x87);  // storage full, at the first block
  Outcome o = kCalls[3].run(localSlm(), kHfu);
  EXPECT_EQ(QELXS_RC_NACK, o.rc);
  EXPECT_EQ(0x87, o.detail);
  // The log reads: store command in (11001), request for the data out (100), block description in
  // (101), NACK out with 0x87, which is logged in decimal as 135. No data segment (102) follows,
  // so the client stopped at the NACK.
  EXPECT_EQ("<11001 >100 <101 >1:135", unit().exchanges().back());
}

TEST_F(Failures, ClosedSessionGives10004) {
  unit().setFault(Fault::CloseCommand);
  for (const Call& c : kCalls) EXPECT_EQ(QELXS_RC_CLOSED, c.run(localSlm(), kHfu).rc) << c.name;
}

// The unit answers each command with a RequestNextData, a valid message that is no answer to a
// command. The client has to refuse it by its place in the exchange, not by its encoding.
TEST_F(Failures, AnswerOutsideTheExchangeIsAProtocolError) {
  unit().setFault(Fault::WrongAnswer);
  for (const Call& c : kCalls) {
    Outcome o = c.run(localSlm(), kHfu);
    EXPECT_EQ(QELXS_RC_SLM, o.rc) << c.name;
    EXPECT_EQ(QELXS_DETAIL_PROTOCOL, o.detail) << c.name;
  }
}

TEST_F(Failures, ListLongerThanAnyFolderIsRefusedAsAProtocolError) {
  // The unit sends 20 entries at a time, so 100000 are reached after 5000 pieces and the next
  // piece goes over. The client has to give up in the middle of the list.
  unit().setFault(Fault::LongList);  // 150000 documents, more than the 100000 taken
  QelxsDocList* list = nullptr;
  int detail = 0;
  EXPECT_EQ(QELXS_RC_SLM,
            qelxsListFolderDoc(localSlm(), kHfu, nullptr, nullptr, 5, &list, &detail));
  EXPECT_EQ(QELXS_DETAIL_PROTOCOL, detail);
  // The entries already received must not be handed out as a partial list.
  EXPECT_EQ(nullptr, list);
  qelxsFreeBuffer(list);
}

TEST_F(Failures, SilentUnitGives10005WithinTheTimeOut) {
  unit().setFault(Fault::SilentCommand);
  // The time-out is in seconds. The lower bound of 0.9 shows that the request really waited, the
  // upper bound of 3.0 that it gave up soon after; with seven requests the test takes about seven
  // seconds.
  ASSERT_EQ(0, qelxsSetTimeOut(1));
  for (const Call& c : kCalls) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QELXS_RC_TIMEOUT, c.run(localSlm(), kHfu).rc) << c.name;
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(s, 0.9) << c.name;
    EXPECT_LT(s, 3.0) << c.name;
  }
}

TEST_F(Failures, NoServerGives10001) {
  // freePort closes its socket before it returns, so nothing listens on that port and the
  // connection itself fails.
  SLMID nobody = slmOf(qelxsfake::freePort());
  for (const Call& c : kCalls) EXPECT_EQ(QELXS_RC_NO_UNIT, c.run(nobody, kHfu).rc) << c.name;
  QelxsCapability* cap = nullptr;
  // The capability query has to report the missing unit too, here with no place given for the
  // detail, and must leave cap null.
  EXPECT_EQ(QELXS_RC_NO_UNIT,
            qelxsGetFUCapabilityD(nullptr, nobody, QELXS_FU_DOC_STORAGE, 0, &cap, nullptr));
  EXPECT_EQ(nullptr, cap);
}

TEST_F(Failures, MalformedSlmidGives10000WithItsDetail) {
  // The hFU is the right one and only the SLMID is malformed, so the detail can come from nothing
  // else.
  SLMID bad{};
  bad.bytes[0] = 7;
  Outcome o = listFolders(bad, kHfu);
  EXPECT_EQ(QELXS_RC_SLM, o.rc);
  EXPECT_EQ(QELXS_DETAIL_BAD_SLMID, o.detail);
}

// First a handle that was never given out, then one that was valid until the restart: both must
// give the same detail, and asking the unit for its capability must yield the new handle.
TEST_F(Failures, OtherHandleGives10000Detail1AndAReQueryRecoversAfterARestart) {
  Outcome o = listFolders(localSlm(), kHfu + 1);
  EXPECT_EQ(QELXS_RC_SLM, o.rc);
  EXPECT_EQ(QELXS_DETAIL_BAD_HANDLE, o.detail);

  ASSERT_EQ(0, unit().restart(kHfu + 100));  // the unit comes back with another handle
  o = listFolders(localSlm(), kHfu);          // the caller's handle is stale now
  EXPECT_EQ(QELXS_RC_SLM, o.rc);
  EXPECT_EQ(QELXS_DETAIL_BAD_HANDLE, o.detail);
  QelxsCapability* cap = nullptr;
  ASSERT_EQ(0, qelxsGetFUCapabilityD(nullptr, localSlm(), QELXS_FU_DOC_STORAGE, 0, &cap,
                                     nullptr));
  // The value is copied out because the capability buffer is freed on the next line.
  int fresh = cap->hFU;
  qelxsFreeBuffer(cap);
  EXPECT_EQ(kHfu + 100, fresh);
  EXPECT_EQ(0, listFolders(localSlm(), fresh).rc);
  // Puts the usual handle back, since the other tests call the same unit with kHfu.
  ASSERT_EQ(0, unit().restart(kHfu));
}

TEST_F(Failures, FaultTableHitsOnlyTheChosenOccurrenceOfTheChosenCommand) {
  qelxsfake::Doc d;
  d.blocks.push_back({1000, "y"});
  unit().addDoc(5, d);  // document 2
  qelxsfake::CommandFault secondDelete;
  // The unit counts commands by tag. The first delete (count 1) removes document 1, the second
  // (count 2) gets NACK 4 and leaves document 2 in place, and the third (count 3) passes and
  // removes it.
  ASSERT_TRUE(qelxsfake::parseCommandFault("11004@2=nack:4", &secondDelete));
  unit().setCommandFaults({secondDelete});
  QelxsDeleteRequest first{5, 1}, second{5, 2};
  int detail = 0;
  EXPECT_EQ(0, listFolders(localSlm(), kHfu).rc);  // other commands are not touched
  EXPECT_EQ(0, qelxsDeleteDoc(localSlm(), kHfu, nullptr, nullptr, &first, &detail));
  EXPECT_EQ(QELXS_RC_NACK, qelxsDeleteDoc(localSlm(), kHfu, nullptr, nullptr, &second, &detail));
  EXPECT_EQ(4, detail);
  EXPECT_EQ(0, qelxsDeleteDoc(localSlm(), kHfu, nullptr, nullptr, &second, &detail));
  // The refused delete is counted as well, because the unit counts a command before it chooses the
  // fault.
  EXPECT_EQ(3, unit().commandCount(QELWD_TAG_DELETE_DOC));
  EXPECT_EQ(1, unit().commandCount(QELWD_TAG_LIST_FOLDER));

  // Occurrence 0 hits every such command; the table wins over the fault of every command.
  unit().setFault(Fault::CloseCommand);
  // The parser replaces the whole struct, so the variable can be used again. The colon after 9
  // gives an empty NACK text.
  ASSERT_TRUE(qelxsfake::parseCommandFault("11003@0=nack:9:", &secondDelete));
  unit().setCommandFaults({secondDelete});
  for (int i = 0; i < 2; ++i) {
    Outcome o = listFolders(localSlm(), kHfu);
    EXPECT_EQ(QELXS_RC_NACK, o.rc);
    EXPECT_EQ(9, o.detail);
  }
  // ListFolderDoc has another tag than the table entry, so it falls back to the fault of every
  // command and the session is closed.
  EXPECT_EQ(QELXS_RC_CLOSED, kCalls[1].run(localSlm(), kHfu).rc);
}

// Needs no unit, as only the parser runs. A form without a NACK text keeps the default "refused",
// while a trailing colon sets it to empty. The last two rows fail for a missing '@' and for an
// unknown fault word.
TEST(FaultTable, CommandLineFormsAreReadOrRefused) {
  struct Case {
    const char* text;
    bool ok;
    int tag, occurrence;
    Fault fault;
    int code;
    const char* nackText;
    int delayMs;
  };
  const Case cases[] = {
      {"11004@1=nack:4", true, 11004, 1, Fault::NackCommand, 4, "refused", 0},
      {"100@0=nack:4:Nack received", true, 100, 0, Fault::NackCommand, 4, "Nack received", 0},
      {"100@0=nack:4:", true, 100, 0, Fault::NackCommand, 4, "", 0},
      {"100@3=delay:2500", true, 100, 3, Fault::Delay, 0, "refused", 2500},
      {"11002@2=silent", true, 11002, 2, Fault::SilentCommand, 0, "refused", 0},
      {"11001@1=close", true, 11001, 1, Fault::CloseCommand, 0, "refused", 0},
      {"11001=close", false, 0, 0, Fault::None, 0, "", 0},
      {"11001@1=loud", false, 0, 0, Fault::None, 0, "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    qelxsfake::CommandFault f;
    ASSERT_EQ(k.ok, qelxsfake::parseCommandFault(k.text, &f));
    // On refusal the parser leaves its output alone, so there are no fields to compare.
    if (!k.ok) continue;
    EXPECT_EQ(k.tag, f.tag);
    EXPECT_EQ(k.occurrence, f.occurrence);
    EXPECT_EQ(k.fault, f.fault);
    EXPECT_EQ(k.code, f.nackCode);
    EXPECT_EQ(k.nackText, f.nackText);
    EXPECT_EQ(k.delayMs, f.delayMs);
  }
}

TEST_F(Failures, CredentialsAreCheckedAndNoPasswordIsTraced) {
  const char kGood[] = "pw-Zq8#secret";
  const char kWrong[] = "wrongpass-77";
  ASSERT_EQ(0, qelwuAccountAdd("alice", kGood));
  QelxsFolderList* list = nullptr;
  int d = 0;
  EXPECT_EQ(0, qelxsListFolder(localSlm(), kHfu, "alice", kGood, &list, &d));
  qelxsFreeBuffer(list);
  EXPECT_EQ(QELXS_RC_SLM, qelxsListFolder(localSlm(), kHfu, "alice", kWrong, &list, &d));
  EXPECT_EQ(QELXS_DETAIL_AUTHENTICATION, d);
  QelxsDeleteRequest del{5, 1};
  EXPECT_EQ(0, qelxsDeleteDoc(localSlm(), kHfu, "alice", kGood, &del, &d));
  const char* traceFile = std::getenv("QEL_TRACE_FILE");
  ASSERT_NE(nullptr, traceFile);
  std::string trace = readFile(traceFile);
  // Finding the request's name proves that the trace was written; without this the two searches
  // for passwords would also pass on an empty file.
  EXPECT_NE(std::string::npos, trace.find("qelxsListFolder"));
  EXPECT_EQ(std::string::npos, trace.find(kGood));
  EXPECT_EQ(std::string::npos, trace.find(kWrong));
}

}  // namespace

namespace {

// Connections from this address that never send their first frame, holding the unit's limit
// of connections not yet opened (16 from one address).
std::vector<int> holdPreOpenLimit() {
  std::vector<int> held;
  for (int i = 0; i < 16; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(unitPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // connect succeeds once the system has completed the handshake, which can be before the unit
    // accepts the connection.
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    held.push_back(s);
  }
  return held;
}

// A unit refusing a connection for its limits (detail 4) has exchanged nothing yet: the request
// waits for room within its time-out, so a request meets no error for the load alone; one
// that finds no room within its time-out gives the refusal.
TEST_F(Failures, ARequestRefusedForTheUnitsLimitsWaitsForRoom) {
  std::vector<int> held = holdPreOpenLimit();
  // Closes the held connections while the request below is already waiting, so that room appears
  // within its time-out.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int s : held) ::close(s);
  });
  const Outcome waited = listFolders(localSlm(), kHfu);
  // The thread reads held by reference, so it must end before held is filled again.
  release.join();
  EXPECT_EQ(waited.rc, 0) << waited.detail;

  held = holdPreOpenLimit();
  // Let the unit accept them all before the request comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Nobody closes the connections this time, so the request must use up its one second and then
  // report the unit's refusal rather than a time-out.
  ASSERT_EQ(qelxsSetTimeOut(1), 0);
  const auto start = std::chrono::steady_clock::now();
  const Outcome refused = listFolders(localSlm(), kHfu);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(refused.rc, QELXS_RC_SLM);
  EXPECT_EQ(refused.detail, QELXS_DETAIL_TOO_MANY_SESSIONS);
  for (int s : held) ::close(s);
}

}  // namespace
