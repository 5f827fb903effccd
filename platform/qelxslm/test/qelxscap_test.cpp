// qelxscap_test.cpp - capability queries (local, by SLMID, by host name) and the search over the
// local manager and its peers, with a second unit running in a process of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "qelwu.h"
#include "qelxstestenv.h"

using namespace qelxstest;

namespace {

// Compares all 16 bytes, so the all-zero form that stands for the local unit differs from an SLMID
// that carries an address, even when both lead to the same unit.
bool sameSlm(const SLMID& a, const SLMID& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

// A second unit on this machine, in its own process with its own registry.
class TwoUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    resetUnit();
    // Peers left from earlier would be counted by the searches, which expect exact numbers of
    // results, so the list is emptied first. The array is freed only after the loop, since each
    // removal reads its address and port from it.
    QelwucPeer* peers = nullptr;
    uint32_t n = 0;
    if (qelwucPeerList(&peers, &n) == 0) {
      for (uint32_t i = 0; i < n; ++i) qelwucPeerRemove(peers[i].address, peers[i].port);
      qelwucFreeBuffer(peers);
    }
    // The port is settled before the process starts because both sides need it: the child gets it
    // as an argument, and the tests build the unit's SLMID from it.
    port_ = qelxsfake::freePort();
    // The handle 23 and the name come back in the unit's capability, which is how the tests tell
    // its answers from those of the local unit with kHfu.
    second_ = spawn({QELXS_FAKEUNIT, std::to_string(port_), "23", "Second Unit"},
                    {"QEL_REGISTRY=" + scratch("second.db")});
    ASSERT_GT(second_.pid, 0);
    // Wait until it answers.
    for (int i = 0; i < 100; ++i) {
      // Up to 100 tries with 50 ms between them, so about 5 seconds plus the time of the queries.
      // The first answer leaves SetUp; only running out of tries reaches FAIL.
      QelxsCapability* cap = nullptr;
      // Asks by SLMID and not by host name, because a host query adds the unit to the peer list,
      // and the search test starts from a list without it.
      if (qelxsGetFUCapabilityD(nullptr, slmOf(port_), QELXS_FU_DOC_STORAGE, 0, &cap,
                                nullptr) == 0) {
        qelxsFreeBuffer(cap);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the second unit did not start: " << readFile(second_.err);
  }
  // The search test has already killed the unit when this runs, so kill must bear a second call on
  // the same Child.
  void TearDown() override { kill(second_); }

  uint16_t port_ = 0;
  Child second_;
};

TEST(Capability, LocalManagerAnswersWithItsHandleNameAndProduct) {
  resetUnit();
  QelxsCapability* cap = nullptr;
  // Starts at a value other than 0, so that the check below proves the call wrote the detail on
  // success too.
  int detail = -1;
  ASSERT_EQ(0, qelxsGetFUCapabilityD(nullptr, localSlm(), QELXS_FU_DOC_STORAGE, 0, &cap,
                                     &detail));
  EXPECT_EQ(0, detail);
  EXPECT_TRUE(sameSlm(localSlm(), cap->slmId));
  EXPECT_EQ(kHfu, cap->hFU);
  EXPECT_STREQ("Varnok Test", cap->name);
  EXPECT_STREQ("Quarrix Varnok", cap->ManufacturerProductName);
  // An ASSERT, because the memcmp after it reads four bytes and must not run on a shorter record.
  ASSERT_EQ(4, cap->fudrLength);
  EXPECT_EQ(0, std::memcmp("FUDR", cap->fudr, 4));
  EXPECT_EQ(0, qelxsFreeBuffer(cap));
  // The empty host name is the local manager too.
  ASSERT_EQ(0, qelxsGetFUCapabilityD("", localSlm(), QELXS_FU_DOC_STORAGE, 0, &cap, nullptr));
  EXPECT_EQ(kHfu, cap->hFU);
  qelxsFreeBuffer(cap);
}

TEST(Capability, OtherUnitTypesAndUnresolvableHostsAreRefused) {
  QelxsCapability* cap = nullptr;
  int detail = 0;
  // Each call here departs from a valid query in one argument: first the unit type, then the 0
  // that the other queries pass after it.
  EXPECT_EQ(QELXS_RC_INVALID_ARG,
            qelxsGetFUCapabilityD(nullptr, localSlm(), 12345, 0, &cap, &detail));
  EXPECT_EQ(QELXS_RC_INVALID_ARG,
            qelxsGetFUCapabilityD(nullptr, localSlm(), QELXS_FU_DOC_STORAGE, 1, &cap, &detail));
  // Names under .invalid are reserved and never resolve, so this is a unit that cannot be found,
  // whereas the port 99999 below is beyond 65535 and counts as a bad argument.
  EXPECT_EQ(QELXS_RC_NO_UNIT, qelxsGetFUCapabilityD("no-such-host.invalid", localSlm(),
                                                    QELXS_FU_DOC_STORAGE, 0, &cap, &detail));
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsGetFUCapabilityD("127.0.0.1:99999", localSlm(),
                                                        QELXS_FU_DOC_STORAGE, 0, &cap, &detail));
}

TEST_F(TwoUnits, HaveDistinctSlmidsAndAHostQueryAddsAPeer) {
  std::string host = "127.0.0.1:" + std::to_string(port_);
  QelxsCapability* second = nullptr;
  // The host decides who is asked: the local SLMID is passed along, yet the second unit answers.
  ASSERT_EQ(0, qelxsGetFUCapabilityD(host.c_str(), localSlm(), QELXS_FU_DOC_STORAGE, 0, &second,
                                     nullptr));
  EXPECT_EQ(23, second->hFU);
  EXPECT_STREQ("Second Unit", second->name);
  EXPECT_TRUE(sameSlm(slmOf(port_), second->slmId));

  // The local unit reached by its address has an SLMID of its own, and is not a peer.
  std::string self = "127.0.0.1:" + std::to_string(unitPort());
  QelxsCapability* first = nullptr;
  ASSERT_EQ(0, qelxsGetFUCapabilityD(self.c_str(), localSlm(), QELXS_FU_DOC_STORAGE, 0, &first,
                                     nullptr));
  EXPECT_EQ(kHfu, first->hFU);
  EXPECT_FALSE(sameSlm(first->slmId, second->slmId));

  QelwucPeer* peers = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(0, qelwucPeerList(&peers, &n));
  // Exactly one entry shows both halves of the rule: the query to the second unit added it, and
  // the query to the local unit's own address added nothing.
  ASSERT_EQ(1u, n);
  EXPECT_STREQ("127.0.0.1", peers[0].address);
  EXPECT_EQ(port_, peers[0].port);
  // The query named host and port in one string; the peer keeps the host part without the port.
  EXPECT_STREQ("127.0.0.1", peers[0].host);
  qelwucFreeBuffer(peers);

  // Requests reach the second unit by its SLMID.
  QelxsDocList* docs = nullptr;
  // Uses the SLMID and handle just as the capability returned them, so that record may only be
  // freed after this call.
  ASSERT_EQ(0, qelxsListFolderDoc(second->slmId, second->hFU, nullptr, nullptr, 5, &docs,
                                  nullptr));
  ASSERT_EQ(1, docs->count);
  EXPECT_STREQ("second", docs->entries[0].owner);
  qelxsFreeBuffer(docs);
  qelxsFreeBuffer(first);
  qelxsFreeBuffer(second);
}

TEST_F(TwoUnits, SearchFindsTheLocalUnitAndItsPeer) {
  SLMID zero{};
  QelxsSearchResult* result = nullptr;
  ASSERT_EQ(0, qelxsSearchCapability(zero, QELXS_FU_DOC_STORAGE, &result, nullptr));
  ASSERT_EQ(1, result->count);  // no peer known yet
  qelxsFreeBuffer(result);

  ASSERT_EQ(0, qelwucPeerAdd("127.0.0.1", port_, ""));
  ASSERT_EQ(0, qelxsSearchCapability(zero, QELXS_FU_DOC_STORAGE, &result, nullptr));
  ASSERT_EQ(2, result->count);
  // The local unit comes first and carries the all-zero SLMID, while a peer is listed under the
  // SLMID made from its port.
  EXPECT_TRUE(sameSlm(zero, result->entries[0].slmId));
  EXPECT_EQ(kHfu, result->entries[0].hFU);
  EXPECT_STREQ("Varnok Test", result->entries[0].name);
  EXPECT_TRUE(sameSlm(slmOf(port_), result->entries[1].slmId));
  EXPECT_EQ(23, result->entries[1].hFU);
  EXPECT_STREQ("Second Unit", result->entries[1].name);
  EXPECT_STREQ("Quarrix Varnok", result->entries[1].ManufacturerProductName);
  qelxsFreeBuffer(result);

  // A peer that has gone is left out of the search.
  kill(second_);
  // The test does not take the dead peer off the list, so the search itself has to cope with it
  // and still succeed.
  ASSERT_EQ(0, qelxsSearchCapability(zero, QELXS_FU_DOC_STORAGE, &result, nullptr));
  EXPECT_EQ(1, result->count);
  qelxsFreeBuffer(result);
}

TEST(Search, PeerThatHangsUpWithoutAnAnswerIsLeftOut) {
  resetUnit();
  // A "peer" that takes each connection, reads the query and closes, answering nothing.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  socklen_t n = sizeof a;
  // The address was bound with port 0, which lets the system choose a free one; getsockname reads
  // back which it was.
  ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n));
  ASSERT_EQ(0, ::listen(fd, 8));
  std::atomic<bool> stop{false};
  std::thread hangUp([&] {
    while (!stop.load()) {
      // Waits at most 50 ms at a time so that the loop sees stop again; a plain blocking accept
      // could keep the join below waiting for ever.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      // Reads the query, so that the close is an orderly end of the stream.
      pollfd q{c, POLLIN, 0};
      char sink[64];
      if (::poll(&q, 1, 2000) > 0) (void)::recv(c, sink, sizeof sink, 0);
      ::close(c);
    }
  });
  const uint16_t port = ntohs(a.sin_port);
  ASSERT_EQ(0, qelwucPeerAdd("127.0.0.1", port, ""));
  SLMID zero{};
  QelxsSearchResult* result = nullptr;
  int detail = -1;
  // An EXPECT, so that a failure still goes on to the join: destroying a std::thread that is still
  // joinable ends the whole program.
  EXPECT_EQ(0, qelxsSearchCapability(zero, QELXS_FU_DOC_STORAGE, &result, &detail));
  if (result) {
    EXPECT_EQ(1, result->count);
    EXPECT_EQ(kHfu, result->entries[0].hFU);
    qelxsFreeBuffer(result);
  }
  qelwucPeerRemove("127.0.0.1", port);
  // The order matters: stop ends the loop, the join waits for it, and only then is the socket
  // closed that the thread polls.
  stop = true;
  hangUp.join();
  ::close(fd);
}

// A listening socket on 127.0.0.1 that never takes its connections: a manager that never answers.
struct SilentPeer {
  // The system completes connections for a listening socket by itself, up to the backlog of 8, so
  // a client connects normally and then waits for an answer. A constructor cannot use ASSERT, so a
  // failed step leaves port at 0 for the test to find.
  SilentPeer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 && ::listen(fd, 8) == 0)
      port = ntohs(a.sin_port);
  }
  ~SilentPeer() { ::close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

TEST(Search, SilentPeersAreAskedAtOnceWithinOneTimeOut) {
  resetUnit();
  ASSERT_EQ(0, qelxsSetTimeOut(1));
  SilentPeer peers[3];
  // By reference, since a copy would close the peer's descriptor in its destructor at the end of
  // each turn.
  for (const SilentPeer& p : peers) {
    ASSERT_NE(0, p.port);
    ASSERT_EQ(0, qelwucPeerAdd("127.0.0.1", p.port, ""));
  }
  SLMID zero{};
  QelxsSearchResult* result = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, qelxsSearchCapability(zero, QELXS_FU_DOC_STORAGE, &result, nullptr));
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // With a time-out of 1 second, asking all three at once takes about 1 second and asking in turn
  // about 3. The lower bound leaves some slack for the timer, and the upper one stays below two
  // time-outs.
  EXPECT_GE(took, 0.9);  // the silent ones were waited for
  EXPECT_LT(took, 1.8) << "one after another: three time-outs";
  if (result) {
    ASSERT_EQ(1, result->count);  // only the local unit answered
    EXPECT_EQ(kHfu, result->entries[0].hFU);
    qelxsFreeBuffer(result);
  }
  for (const SilentPeer& p : peers) qelwucPeerRemove("127.0.0.1", p.port);
}

}  // namespace
