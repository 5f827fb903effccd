// qelwulimit_conc_test.cpp - the unit under load over loopback: connections that never open, failed
// logins, a full unit, and the descriptors a burst of sessions leaves. Every 127.x.y.z address
// is this machine, so a test plays many client machines by binding its sockets to them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelwu.h"
#include "qelwutestnet.h"
#include "qelwutestunit.h"

using namespace qelwutest;
using namespace std::chrono_literals;

namespace {

const char* const kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";

void setValue(const char* name, uint32_t value) {
  ASSERT_EQ(qelreg::Registry::machine().setDword(kSlmKey, name, value), qelreg::kOk);
}

// An account whose hash takes 1000 iterations (the fewest the layer accepts), so that a check
// costs about nothing and only the layer's own waits show in the times.
void addCheapAccount(const std::string& user, const std::string& password) {
  uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t hash[32];
  ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                              sizeof salt, 1000, EVP_sha256(), sizeof hash, hash),
            1);
  auto& reg = qelreg::Registry::machine();
  const std::string key = std::string(kSlmKey) + "\\Accounts\\" + user;
  ASSERT_EQ(reg.setBinary(key, "Salt", salt, sizeof salt), qelreg::kOk);
  ASSERT_EQ(reg.setBinary(key, "Hash", hash, sizeof hash), qelreg::kOk);
  ASSERT_EQ(reg.setDword(key, "Iterations", 1000), qelreg::kOk);
}

std::string textOf(const RawFrame& f) { return std::string(f.payload.begin(), f.payload.end()); }

// Milliseconds that f takes.
double millisOf(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

int openDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// count connections that never send a frame, from the addresses 127.0.<third>.1, .2, ...,
// perAddress from each.
std::vector<RawPeer> idleConnections(uint16_t port, int count, int perAddress, int third = 9) {
  std::vector<RawPeer> peers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string from =
        "127.0." + std::to_string(third) + "." + std::to_string(1 + i / perAddress);
    EXPECT_TRUE(peers[static_cast<size_t>(i)].connect(port, "127.0.0.1", from.c_str())) << from;
  }
  return peers;
}

}  // namespace

class Limits : public UnitFixture {
 protected:
  void SetUp() override {
    UnitFixture::SetUp();
    // Idle connections stay for the whole test unless a test wants the deadline.
    setValue("FirstFrameMs", 30000);
  }
  // Answers every message with "re:" and the message.
  static void echo(const Call& c) {
    if (c.event != QELWI_MSG_RECV) return;
    const std::string answer = "re:" + c.text;
    qelwsSendSLM(sessionOf(c.instance), reinterpret_cast<const uint8_t*>(answer.data()),
                 static_cast<uint16_t>(answer.size()));
  }
  // Opens a session with qelwucConnect and exchanges one message; 0 when both worked, else
  // the failing result (*detail its detail).
  int clientWorks(int* detail) {
    QelwucConnection* c = nullptr;
    int rc = qelwucConnect("127.0.0.1", port_, 5, nullptr, nullptr, 5, &c, detail);
    if (rc != 0) return rc;
    uint8_t* msg = nullptr;
    uint32_t len = 0;
    rc = qelwucSend(c, reinterpret_cast<const uint8_t*>("ping"), 4);
    if (rc == 0) rc = qelwucReceive(c, 5000, &msg, &len);
    if (rc == 0 && std::string(reinterpret_cast<char*>(msg), len) != "re:ping") rc = -1;
    qelwucFreeBuffer(msg);
    qelwucClose(c);
    return rc;
  }
};

TEST_F(Limits, IdleConnectionsLeaveRoomForRealClients) {
  startUnit();
  ScopedAction action(echo);
  RawPeer before;
  ASSERT_NE(openSession(before), 0);
  // 300 connections that never send their first frame, from one other machine.
  std::vector<RawPeer> idle = idleConnections(port_, 300, 300);
  for (int round = 0; round < 3; ++round) {
    int detail = -1;
    EXPECT_EQ(clientWorks(&detail), 0) << "round " << round << ", detail " << detail;
  }
  ASSERT_TRUE(before.sendFrame(kMessage, bytesOf("still")));
  RawFrame f;
  ASSERT_TRUE(before.readFrame(&f));
  EXPECT_EQ(textOf(f), "re:still");
}

TEST_F(Limits, FullPreOpenLimitLeavesOpenSessionsAndTheUnitsOwnChildrenTheirPlace) {
  startUnit();
  RawPeer client;
  const QelwHInst parent = openSession(client);
  ASSERT_NE(parent, 0);
  std::atomic<int> createRc{-1};
  ScopedAction action([&](const Call& c) {
    if (c.instance == parent && c.event == QELWI_MSG_RECV && c.text == "pull") {
      const QelwSLMID local{};  // this unit itself
      createRc = qelwsCreateClient(sessionOf(parent), &local, 5, "", "");
    } else {
      echo(c);
    }
  });
  // Idle connections from 20 machines, more than the limit of connections not opened yet.
  std::vector<RawPeer> idle = idleConnections(port_, 320, 16);
  // The limit holds: a new client is refused for now...
  int detail = -1;
  EXPECT_EQ(clientWorks(&detail), QELWUC_RC_SLM);
  EXPECT_EQ(detail, QELWUC_DETAIL_TOO_MANY);
  // ...while the open session goes on and its child session to this unit opens.
  ASSERT_TRUE(client.sendFrame(kMessage, bytesOf("pull")));
  ASSERT_TRUE(eventually([&] { return createRc.load() != -1; }));
  EXPECT_EQ(createRc.load(), 0);
  EXPECT_TRUE(eventually([] {
    return !instancesWith(Recorder::get().calls(), QELWI_MSG_CLIENT_OPEN).empty();
  }));
  ASSERT_TRUE(client.sendFrame(kMessage, bytesOf("more")));
  RawFrame f;
  ASSERT_TRUE(client.readFrame(&f));
  EXPECT_EQ(textOf(f), "re:more");
}

TEST_F(Limits, ConnectionWithoutAFirstFrameIsDroppedAtTheDeadline) {
  setValue("FirstFrameMs", 300);
  startUnit();
  RawPeer idle;
  ASSERT_TRUE(idle.connect(port_));
  const double took = millisOf([&] { EXPECT_TRUE(idle.waitEnd(2000)); });
  EXPECT_GE(took, 250);
}

TEST_F(Limits, FullUnitGivesTooManySessionsToEveryKindOfCall) {
  startUnit();
  // More idle connections from this machine than it may have waiting, as a stuck client
  // would leave them.
  std::vector<RawPeer> idle = idleConnections(port_, 300, 300, 0);
  struct Row {
    const char* call;
    std::function<int(int*)> run;
  } rows[] = {
      {"connect",
       [&](int* detail) {
         QelwucConnection* c = nullptr;
         const int rc = qelwucConnect("127.0.0.1", port_, 5, nullptr, nullptr, 5, &c, detail);
         qelwucClose(c);
         return rc;
       }},
      {"capability",
       [&](int* detail) {
         QelwucCapability* cap = nullptr;
         const int rc = qelwucQueryCapability("127.0.0.1", port_, 5, &cap, detail);
         qelwucFreeBuffer(cap);
         return rc;
       }},
  };
  for (const Row& r : rows) {
    int detail = -1;
    EXPECT_EQ(r.run(&detail), QELWUC_RC_SLM) << r.call;
    EXPECT_EQ(detail, QELWUC_DETAIL_TOO_MANY) << r.call;
  }
}

TEST_F(Limits, FailedLoginsSlowOnlyFurtherLoginsFromTheirAddressForAWhile) {
  setValue("LoginDelayMs", 200);
  setValue("LoginDelayMaxMs", 800);
  setValue("LoginForgetMs", 1500);
  addCheapAccount("bob", "right");
  startUnit();
  // The time of one OPEN from `from`, and its result.
  auto openFrom = [&](const char* from, const char* user, const char* pw, int expected) {
    return millisOf([&] {
      RawPeer p;
      ASSERT_TRUE(p.connect(port_, "127.0.0.1", from));
      EXPECT_EQ(p.open(5, user, pw), expected) << from << " " << user;
    });
  };
  const int kAuth = QELWUC_DETAIL_AUTH;
  std::vector<double> wrong;
  for (int i = 0; i < 5; ++i) wrong.push_back(openFrom("127.0.0.2", "bob", "wrong", kAuth));
  const double anonymous = openFrom("127.0.0.2", "", "", 0);
  const double otherAddress = openFrom("127.0.0.3", "bob", "right", 0);
  // Each failure makes the next wait longer (200, 400, 800 ms), up to the longest wait.
  EXPECT_GT(wrong[1], 5 * wrong[0]);
  EXPECT_GT(wrong[2], 1.5 * wrong[1]);
  EXPECT_GT(wrong[3], 1.5 * wrong[2]);
  EXPECT_LT(wrong[4], 1.5 * wrong[3]) << "the wait grew past its bound";
  // Neither an OPEN without credentials nor another address waits.
  EXPECT_LT(anonymous, wrong[3] / 4);
  EXPECT_LT(otherAddress, wrong[3] / 4);
  // After a quiet while the address is forgotten.
  std::this_thread::sleep_for(1600ms);
  const double later = openFrom("127.0.0.2", "bob", "right", 0);
  EXPECT_LT(later, wrong[3] / 4);
}

TEST_F(Limits, BurstOfSessionsLeavesNoDescriptorBehind) {
  startUnit();
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max) << "the soft limit was not raised";
  {
    RawPeer first;  // the layer's own lasting state is there before the count
    ASSERT_NE(openSession(first), 0);
  }
  ASSERT_TRUE(eventually([] { return qelwiGetSessionCount() == 0; }));
  qelwiGetSessionCount();
  const int before = openDescriptors();
  {
    std::vector<RawPeer> burst(200);
    for (auto& p : burst) {
      ASSERT_TRUE(p.connect(port_));
      ASSERT_EQ(p.open(5), 0);
    }
    ASSERT_TRUE(eventually([] { return qelwiGetSessionCount() == 200; }));
  }
  ASSERT_TRUE(eventually([] { return qelwiGetSessionCount() == 0; }, 10000));
  qelwiGetSessionCount();  // joins (and so frees) a session that ended during the last count
  EXPECT_EQ(openDescriptors(), before);
}
