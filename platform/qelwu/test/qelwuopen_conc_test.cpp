// qelwuopen_conc_test.cpp - opening sessions: hFU, accounts, the anonymous rule, the capability
// exchange, the client side, and child sessions to the local unit, a peer, or nowhere else.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "qelreg.h"
#include "qelwu.h"
#include "qelwutestnet.h"
#include "qelwutestunit.h"

// Opens sessions against a real unit listening on port_ and checks who gets in, with which result,
// and what the session procedure sees of it. The tests reach the unit either through the qelwuc
// client calls or through RawPeer, which sends single frames and so can also break the protocol.
// Recorder keeps the calls made to the session procedure, and a ScopedAction lets a test act
// inside such a call, on a thread other than the test's own; what both sides touch is therefore
// atomic or handed over in a fixed order. This function sets the address the unit takes its peers
// to have.
extern "C" void qelwuTestSetPeerAddress(const char* address);

using namespace qelwutest;
using namespace std::chrono_literals;

namespace {

// Reports a failure with EXPECT because googletest allows the fatal ASSERT only in functions that
// return void; the caller gets id either way.
QelwSLMID slmidOf(const char* address, uint16_t port) {
  QelwSLMID id;
  EXPECT_EQ(qelwucMakeSLMID(address, port, &id), 0);
  return id;
}

}  // namespace

// Each test starts with one account, alice, and a running unit whose handle is 5. If adding the
// account fails, the ASSERT leaves SetUp before the unit starts and googletest skips the test's
// body.
class Opening : public UnitFixture {
 protected:
  void SetUp() override {
    UnitFixture::SetUp();
    ASSERT_EQ(qelwuAccountAdd("alice", "s3cret"), 0);
    startUnit();
  }
  void TearDown() override {
    // The address set by a test would otherwise still apply to the tests that run after it in the
    // same process.
    qelwuTestSetPeerAddress(nullptr);
    UnitFixture::TearDown();
  }
  // qelwucConnect's result; *detail its detail.
  int connect(int32_t hFU, const char* user, const char* pw, int* detail) {
    QelwucConnection* c = nullptr;
    // The 5 after the password is the time limit in seconds, not the handle. The connection is
    // closed at once, so this helper tells only whether the open was accepted.
    const int rc = qelwucConnect("127.0.0.1", port_, hFU, user, pw, 5, &c, detail);
    qelwucClose(c);
    return rc;
  }
};

// Only the first row is accepted, which is why exactly one QELWI_MSG_OPEN is expected at the end.
// An unknown user gets the same detail as a wrong password, so the answer does not tell which
// accounts exist. The user with a backslash matters because account names become part of a
// registry key, where the backslash separates levels.
TEST_F(Opening, HandleAndPasswordAreChecked) {
  struct Row {
    int32_t hFU;
    const char* user;
    const char* pw;
    int rc;
    int detail;
  } rows[] = {
      {5, "alice", "s3cret", 0, 0},
      {5, "alice", "wrong", QELWUC_RC_SLM, QELWUC_DETAIL_AUTH},
      {5, "mallory", "s3cret", QELWUC_RC_SLM, QELWUC_DETAIL_AUTH},
      {5, "", "s3cret", QELWUC_RC_SLM, QELWUC_DETAIL_AUTH},  // a password alone is a credential
      {5, "alice\\..", "s3cret", QELWUC_RC_SLM, QELWUC_DETAIL_AUTH},
      {6, "alice", "s3cret", QELWUC_RC_SLM, QELWUC_DETAIL_BAD_HFU},
      {0, nullptr, nullptr, QELWUC_RC_SLM, QELWUC_DETAIL_BAD_HFU},
  };
  for (const Row& r : rows) {
    // Starts at a value that no row expects, so a call that leaves the detail unwritten fails even
    // in the row that expects 0.
    int detail = -1;
    EXPECT_EQ(connect(r.hFU, r.user, r.pw, &detail), r.rc)
        << r.hFU << " " << (r.user ? r.user : "");
    EXPECT_EQ(detail, r.detail) << r.hFU << " " << (r.user ? r.user : "");
  }
  // The refusal names the unit's own handle.
  RawPeer peer;
  ASSERT_TRUE(peer.connect(port_));
  int32_t unitHFU = 0;
  EXPECT_EQ(peer.open(7, "", "", &unitHFU), QELWUC_DETAIL_BAD_HFU);
  EXPECT_EQ(unitHFU, 5);
  EXPECT_TRUE(peer.waitEnd());
  // Refused sessions never reach the session procedure.
  EXPECT_TRUE(instancesWith(Recorder::get().calls(), QELWI_MSG_OPEN).size() == 1);
}

// The connections all come from this machine; the address override makes the unit treat some as
// remote. Credentials that are given have to be right even where anonymous sessions are allowed: a
// bad password is refused with allow 1 too, rather than falling back to an anonymous session.
TEST_F(Opening, AnonymousSessionsOnlyFromLoopbackUnlessAllowed) {
  struct Row {
    const char* from;
    const char* user;
    const char* pw;
    uint32_t allow;
    int expected;  // OPEN_RESULT
  } rows[] = {
      {"127.0.0.1", "", "", 0, 0},
      {"127.0.0.1", "", "", 1, 0},
      {"127.0.0.1", "alice", "s3cret", 0, 0},
      {"127.0.0.1", "alice", "bad", 1, QELWUC_DETAIL_AUTH},
      {"192.0.2.10", "", "", 0, QELWUC_DETAIL_ANONYMOUS},
      {"192.0.2.10", "", "", 1, 0},
      {"192.0.2.10", "alice", "s3cret", 0, 0},
      {"192.0.2.10", "alice", "bad", 0, QELWUC_DETAIL_AUTH},
      {"192.0.2.10", "alice", "bad", 1, QELWUC_DETAIL_AUTH},
  };
  auto& reg = qelreg::Registry::machine();
  const char* key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
  for (const Row& r : rows) {
    // Changed while the unit runs, so the rows also need the setting to take effect without a
    // restart. Both it and the address have to be in place before the peer connects.
    ASSERT_EQ(reg.setDword(key, "AllowAnonymous", r.allow), qelreg::kOk);
    qelwuTestSetPeerAddress(r.from);
    RawPeer peer;
    ASSERT_TRUE(peer.connect(port_));
    EXPECT_EQ(peer.open(5, r.user, r.pw), r.expected)
        << r.from << " user[" << r.user << "] allow " << r.allow;
  }
}

// Does without the address override: a socket connected to the machine's own outside address gets
// that same address as its source, so the unit sees a peer that is not loopback.
TEST_F(Opening, RealRemoteAddressNeedsCredentialsUnlessAllowed) {
  const std::string address = nonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no IPv4 address outside loopback";
  ASSERT_EQ(qelwsStopFU(), 0);
  auto& reg = qelreg::Registry::machine();
  const char* key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
  ASSERT_EQ(reg.setString(key, "Bind", address), qelreg::kOk);
  uint32_t hFU = 5;
  ASSERT_EQ(qelwsStartFU(nullptr, 0, &hFU), 0);
  // Taken out as soon as the unit has started with it, so that a later start does not bind to this
  // address again.
  reg.deleteValue(key, "Bind");
  char bound[16];
  // The restarted unit may listen on another port, so port_ is read anew. An IPv4 address in text
  // has at most 15 characters, which with the terminator fills the 16 bytes.
  ASSERT_EQ(qelwucLocalEndpoint(bound, &port_), 0);
  EXPECT_EQ(address, bound);
  for (uint32_t allow : {0u, 1u}) {
    ASSERT_EQ(reg.setDword(key, "AllowAnonymous", allow), qelreg::kOk);
    RawPeer anonymous, named;
    ASSERT_TRUE(anonymous.connect(port_, address.c_str()));
    EXPECT_EQ(anonymous.open(5), allow == 1 ? 0 : static_cast<int>(QELWUC_DETAIL_ANONYMOUS));
    ASSERT_TRUE(named.connect(port_, address.c_str()));
    EXPECT_EQ(named.open(5, "alice", "s3cret"), 0);
  }
}

// The unit is stopped first because its name and its FUDR bytes are given to it at the start. The
// query carries no user or password, and the answer has to bring back both, along with the handle.
TEST_F(Opening, CapabilityQueryAnswersWithoutCredentials) {
  ASSERT_EQ(qelwsStopFU(), 0);
  ASSERT_EQ(qelreg::Registry::machine().setString(
                "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager", "FUName",
                "Unit-A"),
            qelreg::kOk);
  uint32_t hFU = 5;
  const std::string fudr = "FUDR-bytes";
  ASSERT_EQ(qelwsStartFU(reinterpret_cast<const uint8_t*>(fudr.data()), 10, &hFU), 0);
  char address[16];
  ASSERT_EQ(qelwucLocalEndpoint(address, &port_), 0);
  EXPECT_STREQ(address, "127.0.0.1");

  QelwucCapability* cap = nullptr;
  int detail = -1;
  ASSERT_EQ(qelwucQueryCapability("127.0.0.1", port_, 5, &cap, &detail), 0);
  EXPECT_EQ(cap->hFU, 5);
  EXPECT_STREQ(cap->name, "Unit-A");
  EXPECT_STREQ(cap->manufacturerProductName, "Quarrix Varnok");
  // An ASSERT, because the memcmp below reads 10 bytes and must not run on a shorter answer.
  ASSERT_EQ(cap->fudrLength, 10u);
  EXPECT_EQ(std::memcmp(cap->fudr, fudr.data(), 10), 0);
  qelwucFreeBuffer(cap);

  ASSERT_EQ(qelwsStopFU(), 0);
  // With the unit stopped nothing answers on the old port, which has to be told apart from a
  // refusal by a running unit.
  EXPECT_EQ(qelwucQueryCapability("127.0.0.1", port_, 2, &cap, &detail), QELWUC_RC_NO_UNIT);
}

TEST_F(Opening, FirstFrameOtherThanOpenIsDroppedUnanswered) {
  RawPeer peer;
  ASSERT_TRUE(peer.connect(port_));
  ASSERT_TRUE(peer.sendFrame(kMessage, bytesOf("hello")));
  RawFrame f;
  EXPECT_FALSE(peer.readFrame(&f, 2000));
  RawPeer truncated;
  ASSERT_TRUE(truncated.connect(port_));
  // The version takes two of the five bytes, which leaves three for a field of four. The frame
  // itself is whole, so it is the reading of the fields that has to fail.
  ASSERT_TRUE(truncated.sendFrame(kOpen, {1, 0, 5, 0, 0}));  // the hFU is cut short
  EXPECT_FALSE(truncated.readFrame(&f, 2000));
  EXPECT_TRUE(instancesWith(Recorder::get().calls(), QELWI_MSG_OPEN).empty());
}

TEST_F(Opening, ClientSideExchangesMessagesAndSeesTheClose) {
  ScopedAction action1([](const Call& c) {
    if (c.event != QELWI_MSG_RECV) return;
    const QelwHSession s = UnitFixture::sessionOf(c.instance);
    const std::string answer = "re:" + c.text;
    // Sent before the close below, so the client has to receive the answer first and learn of the
    // end only from its next receive.
    qelwsSendSLM(s, reinterpret_cast<const uint8_t*>(answer.data()),
                 static_cast<uint16_t>(answer.size()));
    if (c.text == "bye") qelwsCloseSession(s);
  });
  QelwucConnection* c = nullptr;
  int detail = -1;
  ASSERT_EQ(qelwucConnect("localhost", port_, 5, "alice", "s3cret", 5, &c, &detail), 0);
  uint8_t* msg = nullptr;
  uint32_t len = 0;
  // Nothing has been sent yet, so this runs into its 100 ms. The exchange that follows shows that
  // neither a timeout nor a refused send spoils the connection.
  EXPECT_EQ(qelwucReceive(c, 100, &msg, &len), QELWUC_RC_TIMEOUT);
  const std::string big(65535, 'b');
  // A message of 65536 bytes is one more than a frame can carry. The string's terminator is the
  // last of them, so the pointer and length given still describe readable memory.
  EXPECT_EQ(qelwucSend(c, reinterpret_cast<const uint8_t*>(big.data()), 65536),
            QELWU_RC_INVALID_ARG);
  ASSERT_EQ(qelwucSend(c, reinterpret_cast<const uint8_t*>("bye"), 3), 0);
  ASSERT_EQ(qelwucReceive(c, 5000, &msg, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(msg), len), "re:bye");
  qelwucFreeBuffer(msg);
  EXPECT_EQ(qelwucReceive(c, 5000, &msg, &len), QELWUC_RC_CLOSED);
  qelwucClose(c);

  // An abort from another thread ends a receive that would wait without limit.
  ASSERT_EQ(qelwucConnect("127.0.0.1", port_, 5, nullptr, nullptr, 5, &c, &detail), 0);
  std::thread aborter([c] {
    // Gives the receive below time to be waiting already when the abort comes.
    std::this_thread::sleep_for(200ms);
    qelwucAbort(c);
  });
  EXPECT_EQ(qelwucReceive(c, -1, &msg, &len), QELWUC_RC_CLOSED);
  // Joined before the close, so that the abort cannot run on a connection that has been closed.
  aborter.join();
  qelwucClose(c);
}

// The test plays the remote unit itself: the parent's callback asks for a child session, and the
// test's thread accepts it, answers the OPEN and sends one message, on which the child closes.
// Checked are the order of the child's events, the links between both records, and how long the
// child's record lasts.
TEST_F(Opening, ChildSessionToAPeerGetsEvent7AndItsParentLink) {
  RawListener other;
  ASSERT_NE(other.port(), 0);
  ASSERT_EQ(qelwucPeerAdd("127.0.0.1", other.port(), "other-host"), 0);
  RawPeer client;
  const QelwHInst parent = openSession(client);
  ASSERT_NE(parent, 0);

  std::atomic<int> createRc{-1};
  std::atomic<bool> parentCallEnded{false};
  std::atomic<bool> childOpenedAfterParentCall{false};
  std::atomic<QelwHInst> child{0};
  std::atomic<QelwHInst> childSeenParent{0};
  ScopedAction action2([&](const Call& c) {
    if (c.instance == parent && c.event == QELWI_MSG_RECV) {
      const QelwSLMID id = slmidOf("127.0.0.1", other.port());
      // Called inside the parent's callback. Its result also covers refusals by the far unit, so
      // the test's thread has to answer the OPEN while this call is still in progress.
      createRc = qelwsCreateClient(UnitFixture::sessionOf(parent), &id, 9, "puller", "secret");
      std::this_thread::sleep_for(200ms);  // a child that started at once would overlap this
      parentCallEnded = true;
    } else if (c.event == QELWI_MSG_CLIENT_OPEN) {
      childOpenedAfterParentCall = parentCallEnded.load();
      child = c.instance;
      QelwInstance* record = nullptr;
      if (qelwiGetInstanceData(c.instance, &record) == 0) childSeenParent = record->parentInstance;
    } else if (c.event == QELWI_MSG_RECV && c.instance == child.load()) {
      qelwsCloseSession(UnitFixture::sessionOf(c.instance));
    }
  });
  ASSERT_TRUE(client.sendFrame(kMessage, bytesOf("pull")));

  RawPeer fake = other.accept();
  ASSERT_GE(fake.fd(), 0);
  RawFrame open;
  ASSERT_TRUE(fake.readFrame(&open));
  ASSERT_EQ(open.type, kOpen);
  EXPECT_EQ(open.payload, openPayload(9, "puller", "secret"));
  // Result 0, then handle 9, each as four bytes with the lowest first.
  ASSERT_TRUE(fake.sendFrame(kOpenResult, {0, 0, 0, 0, 9, 0, 0, 0}));
  ASSERT_TRUE(fake.sendFrame(kMessage, bytesOf("data")));
  RawFrame f;
  ASSERT_TRUE(fake.readFrame(&f));
  EXPECT_EQ(f.type, kClose);
  fake.shutdownWrite();
  EXPECT_TRUE(fake.waitEnd());

  ASSERT_TRUE(Recorder::get().waitFor([&](const std::vector<Call>& calls) {
    return child.load() != 0 && hasEvent(calls, child.load(), QELWI_MSG_TERM);
  }));
  EXPECT_EQ(createRc.load(), 0);
  EXPECT_TRUE(childOpenedAfterParentCall.load());
  EXPECT_EQ(childSeenParent.load(), parent);
  // Compares the whole sequence, so a missing, repeated or misplaced event fails as well. The 7 is
  // the event that marks the child's opening.
  EXPECT_EQ(Recorder::get().eventsOf(child.load()), (std::vector<int>{1, 7, 5, 4, 2}));
  QelwInstance* parentRecord = nullptr;
  ASSERT_EQ(qelwiGetInstanceData(parent, &parentRecord), 0);
  EXPECT_EQ(parentRecord->childInstance, child.load());

  // The ended child's record stays while its parent runs, and goes with the parent.
  QelwInstance* childRecord = nullptr;
  ASSERT_EQ(qelwiGetInstanceData(child.load(), &childRecord), 0);
  EXPECT_EQ(childRecord->parentInstance, parent);
  // The record of the ended child can still be read, but it no longer takes messages.
  EXPECT_EQ(qelwiPutMSGtoSessionControl(child.load(), 11, nullptr, 0, 7), QELWU_RC_BAD_HANDLE);
  ASSERT_TRUE(client.sendFrame(kClose, {}));
  client.shutdownWrite();
  EXPECT_TRUE(client.waitEnd());
  // The records are looked up only after the count has reached 0, since the parent ends on its own
  // time after the client has gone.
  EXPECT_TRUE(eventually([&] { return qelwiGetSessionCount() == 0; }));
  EXPECT_EQ(qelwiGetInstanceData(child.load(), &childRecord), QELWU_RC_BAD_HANDLE);
  EXPECT_EQ(qelwiGetInstanceData(parent, &parentRecord), QELWU_RC_BAD_HANDLE);
}

TEST_F(Opening, ChildSessionGoesOnlyToTheLocalUnitOrAKnownPeer) {
  RawListener unknown;  // listens, but is not in Peers
  uint16_t deadPort = 0;
  {
    RawListener gone;  // a port that nothing listens on once this scope ends
    deadPort = gone.port();
  }
  // Made a known peer, so that its row gets past the address rule and fails only because nothing
  // listens there.
  ASSERT_EQ(qelwucPeerAdd("127.0.0.1", deadPort, ""), 0);

  struct Row {
    const char* name;
    QelwSLMID id;
    int32_t hFU;
    const char* user;
    const char* pw;
    int expected;
  };
  QelwSLMID malformed{};
  malformed.bytes[0] = 2;
  const std::vector<Row> rows = {
      {"unknown address", slmidOf("127.0.0.1", unknown.port()), 5, "alice", "s3cret", 30007 + 131},
      {"malformed SLMID", malformed, 5, "alice", "s3cret", 30007 + 131},
      {"this unit as 0.0.0.0", slmidOf("0.0.0.0", port_), 5, "alice", "s3cret", 30007 + 131},
      {"this unit under another loopback address", slmidOf("127.0.0.2", port_), 5, "alice",
       "s3cret", 30007 + 131},
      {"peer not answering", slmidOf("127.0.0.1", deadPort), 5, "", "", 30007 + 1003},
      {"local, wrong password", slmidOf(nullptr, 0), 5, "alice", "wrong", 30007 + 1006},
      {"local, wrong hFU", slmidOf(nullptr, 0), 6, "", "", 30007 + 1001},
      {"local by address", slmidOf("127.0.0.1", port_), 5, "alice", "s3cret", 0},
      {"local, anonymous", slmidOf(nullptr, 0), 5, "", "", 0},
  };
  std::map<std::string, int> results;
  std::map<std::string, std::chrono::milliseconds> took;
  std::atomic<size_t> next{0};
  RawPeer client;
  const QelwHInst parent = openSession(client);
  ASSERT_NE(parent, 0);
  ScopedAction action3([&](const Call& c) {
    if (c.instance != parent || c.event != QELWI_MSG_RECV) return;
    const Row& r = rows[next.load()];
    const auto start = std::chrono::steady_clock::now();
    results[r.name] = qelwsCreateClient(UnitFixture::sessionOf(parent), &r.id, r.hFU, r.user, r.pw);
    took[r.name] = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Counted up last: the test's thread waits for it before it sends the next "go" or reads the
    // maps, so the maps, which have no lock, are not used by two threads at once.
    ++next;
  });
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(client.sendFrame(kMessage, bytesOf("go")));
    ASSERT_TRUE(eventually([&] { return next.load() == i + 1; }));
  }
  for (const Row& r : rows) EXPECT_EQ(results[r.name], r.expected) << r.name;
  // A refusal this quick, with no connection at the listener, shows that the address was judged
  // before any attempt to connect.
  EXPECT_LT(took["unknown address"].count(), 500);
  EXPECT_LT(took["malformed SLMID"].count(), 500);
  EXPECT_FALSE(unknown.accept(200).fd() >= 0) << "the layer connected to an unknown address";
  // Both accepted children and their sessions at this unit are running.
  EXPECT_EQ(instancesWith(Recorder::get().calls(), QELWI_MSG_CLIENT_OPEN).size(), 2u);
  // Three opens: the parent and the unit's side of the two accepted children. The children refused
  // for password or handle add none.
  EXPECT_TRUE(eventually(
      [] { return instancesWith(Recorder::get().calls(), QELWI_MSG_OPEN).size() == 3; }));
}

// The vector keeps 256 sessions open, and each OPEN is answered before the next peer connects, so
// the limit is surely reached. Five rounds show that a refused connection does not free a place
// for the one after it.
TEST_F(Opening, ConnectionBeyondTheLimitIsRefusedAsTooManySessions) {
  std::vector<RawPeer> peers(256);
  for (auto& p : peers) {
    ASSERT_TRUE(p.connect(port_));
    ASSERT_EQ(p.open(5), 0);
  }
  for (int round = 0; round < 5; ++round) {
    int detail = -1;
    ASSERT_EQ(connect(5, nullptr, nullptr, &detail), QELWUC_RC_SLM) << "round " << round;
    EXPECT_EQ(detail, QELWUC_DETAIL_TOO_MANY);
  }
}

// 2147484 is the smallest number of seconds whose milliseconds exceed an int: 2147484000 against
// 2147483647. A value wrapped to a negative one could end the wait at once; here the connect, the
// send and the query all have to succeed.
TEST_F(Opening, LargestTimeOutIsTakenAsALongWaitNotAnOverflow) {
  // Seconds that do not fit an int once turned into milliseconds.
  for (const int seconds : {2147484, INT32_MAX}) {
    QelwucConnection* c = nullptr;
    int detail = -1;
    ASSERT_EQ(qelwucConnect("127.0.0.1", port_, 5, nullptr, nullptr, seconds, &c, &detail), 0)
        << seconds;
    ASSERT_EQ(qelwucSend(c, reinterpret_cast<const uint8_t*>("hi"), 2), 0);
    qelwucClose(c);
    QelwucCapability* cap = nullptr;
    ASSERT_EQ(qelwucQueryCapability("127.0.0.1", port_, seconds, &cap, &detail), 0) << seconds;
    EXPECT_EQ(cap->hFU, 5);
    qelwucFreeBuffer(cap);
  }
}
