// qelwuses_conc_test.cpp - sessions end to end on loopback: the order and thread of events, flushed
// sends before a close, timers, posts, child sessions, and the end of the unit.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qelwu.h"
#include "qelwutestnet.h"
#include "qelwutestunit.h"

using namespace qelwutest;
using namespace std::chrono_literals;

namespace {

// Drives a running unit from outside with raw socket peers and checks what its callback saw. Calls
// into the callback land in the shared Recorder, and a ScopedAction lets a test react inside the
// call, on the thread that delivers it. The test thread sends frames, waits until the Recorder
// holds the expected event, and only then compares order, text and thread, because the events
// arrive on other threads. Later tests also count threads and descriptors of the process to see
// that ended sessions leave nothing behind.
std::string textOf(const RawFrame& f) { return std::string(f.payload.begin(), f.payload.end()); }

// Sending takes a session handle while the callback is given an instance, hence the lookup. The
// length is cut to 16 bits, so text must stay within 65535 bytes.
int sendText(QelwHInst instance, const std::string& text) {
  return qelwsSendSLM(UnitFixture::sessionOf(instance),
                      reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<uint16_t>(text.size()));
}

}  // namespace

// The base set-up has to run before the unit is started; each test then begins with a running unit
// and no session of its own.
class Sessions : public UnitFixture {
 protected:
  void SetUp() override {
    UnitFixture::SetUp();
    startUnit();
  }
};

TEST_F(Sessions, EventsOfOneSessionComeInOrderOnOneThread) {
  ScopedAction action1([](const Call& c) {
    if (c.event == QELWI_MSG_RECV) sendText(c.instance, "echo:" + c.text);
  });
  RawPeer peer;
  const QelwHInst inst = openSession(peer);
  ASSERT_NE(inst, 0);
  // Both messages go out before an echo is read, so the second can already be waiting while the
  // first is handled.
  ASSERT_TRUE(peer.sendFrame(kMessage, bytesOf("one")));
  ASSERT_TRUE(peer.sendFrame(kMessage, bytesOf("two")));
  RawFrame f;
  ASSERT_TRUE(peer.readFrame(&f));
  EXPECT_EQ(textOf(f), "echo:one");
  ASSERT_TRUE(peer.readFrame(&f));
  EXPECT_EQ(textOf(f), "echo:two");
  ASSERT_TRUE(peer.sendFrame(kClose, {}));
  peer.shutdownWrite();
  EXPECT_TRUE(peer.waitEnd());
  // The socket can end before the last event is recorded, so the record is read only after the
  // TERM event is there.
  ASSERT_TRUE(Recorder::get().waitFor(
      [&](const std::vector<Call>& calls) { return hasEvent(calls, inst, QELWI_MSG_TERM); }));

  const std::vector<Call> calls = Recorder::get().callsOf(inst);
  std::vector<int> events;
  for (const auto& c : calls) events.push_back(c.event);
  // The two 5s are the messages, at index 2 and 3; index 4 is the close, which carries
  // QELWU_CLOSE_ARGUMENT.
  EXPECT_EQ(events, (std::vector<int>{1, 3, 5, 5, 4, 2}));
  EXPECT_EQ(calls[2].text, "one");
  EXPECT_EQ(calls[3].text, "two");
  EXPECT_EQ(calls[4].argument, QELWU_CLOSE_ARGUMENT);
  for (const auto& c : calls) EXPECT_EQ(c.thread, calls[0].thread);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
}

TEST_F(Sessions, CloseSendsEverythingSentBeforeIt) {
  // Forty messages of about 60000 bytes make some 2.4 MB, meant to exceed what the socket buffers
  // take. With the longest prefix a message has 60002 bytes, still within the 16-bit length.
  const std::string big(60000, 'x');
  ScopedAction action2([&](const Call& c) {
    if (c.event != QELWI_MSG_RECV) return;
    for (int i = 0; i < 40; ++i) sendText(c.instance, std::to_string(i) + big);
    qelwsCloseSession(UnitFixture::sessionOf(c.instance));
    // The close takes effect after this call: a send still goes out.
    sendText(c.instance, "last");
  });
  RawPeer peer;
  const QelwHInst inst = openSession(peer);
  ASSERT_NE(inst, 0);
  ASSERT_TRUE(peer.sendFrame(kMessage, bytesOf("go")));
  std::this_thread::sleep_for(300ms);  // let the layer's socket buffers fill while nobody reads
  RawFrame f;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(peer.readFrame(&f)) << i;
    ASSERT_EQ(f.type, kMessage);
    // The number in front makes each message different, so a lost, repeated or swapped one shows
    // up here.
    ASSERT_EQ(textOf(f), std::to_string(i) + big);
  }
  ASSERT_TRUE(peer.readFrame(&f));
  EXPECT_EQ(textOf(f), "last");
  // The close frame may come only after the queued data, including the message sent after the
  // close call.
  ASSERT_TRUE(peer.readFrame(&f));
  EXPECT_EQ(f.type, kClose);
  peer.shutdownWrite();
  EXPECT_TRUE(peer.waitEnd());
  ASSERT_TRUE(Recorder::get().waitFor(
      [&](const std::vector<Call>& calls) { return hasEvent(calls, inst, QELWI_MSG_TERM); }));
  EXPECT_EQ(Recorder::get().eventsOf(inst), (std::vector<int>{1, 3, 5, 4, 2}));
}

// The length bytes 02 00 01 00 are little-endian for 65538, that is the type byte plus 65537
// payload bytes, two more than the 65535 a message may have. The peer sends no payload and leaves
// its side open, so the end has to come from the unit. CLOSE and TERM are still delivered, without
// a receive event between.
TEST_F(Sessions, MalformedFrameEndsTheSession) {
  RawPeer peer;
  const QelwHInst inst = openSession(peer);
  ASSERT_NE(inst, 0);
  // A length beyond the 16-bit message limit: the session ends without reading a payload.
  ASSERT_TRUE(peer.sendRaw({0x02, 0x00, 0x01, 0x00, kMessage}));
  EXPECT_TRUE(peer.waitEnd());
  ASSERT_TRUE(Recorder::get().waitFor(
      [&](const std::vector<Call>& calls) { return hasEvent(calls, inst, QELWI_MSG_TERM); }));
  EXPECT_EQ(Recorder::get().eventsOf(inst), (std::vector<int>{1, 3, 4, 2}));
}

TEST_F(Sessions, TimerFiresOnceAndATimeOutQueuedBeforeALaterSetIsDropped) {
  ScopedAction action3([](const Call& c) {
    const QelwHSession s = UnitFixture::sessionOf(c.instance);
    if (c.event != QELWI_MSG_RECV) return;
    if (c.text == "fire") qelwiSetTimer(s, 0);
    if (c.text == "rearm" || c.text == "stop") {
      // A time of 0 runs out at once, but the session's thread is busy in this call, so the
      // time-out can only wait in the queue. The set or stop after the sleep must then make that
      // queued one void.
      qelwiSetTimer(s, 0);
      // The time-out expires and is queued while this call still runs.
      std::this_thread::sleep_for(300ms);
      if (c.text == "rearm") qelwiSetTimer(s, 1);
      if (c.text == "stop") qelwiStopTimer(s);
    }
  });
  RawPeer peer;
  const QelwHInst inst = openSession(peer);
  ASSERT_NE(inst, 0);
  // Works on the list it is given, so the waitFor predicates can use it on the calls handed to
  // them; the lambda below fetches the record itself.
  auto timeoutsIn = [&](const std::vector<Call>& calls) {
    int n = 0;
    for (const Call& c : calls) n += c.instance == inst && c.event == QELWI_MSG_TIMEOUT;
    return n;
  };
  auto timeouts = [&] { return timeoutsIn(Recorder::get().calls()); };

  ASSERT_TRUE(peer.sendFrame(kMessage, bytesOf("fire")));
  ASSERT_TRUE(Recorder::get().waitFor([&](const auto& calls) { return timeoutsIn(calls) == 1; }));
  EXPECT_EQ(Recorder::get().callsOf(inst).back().argument, QELWU_CLOSE_ARGUMENT);

  ASSERT_TRUE(peer.sendFrame(kMessage, bytesOf("stop")));
  // That something does not happen can only be shown by waiting: 300 ms pass in the callback, and
  // about 500 ms remain for a stale time-out to appear.
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(timeouts(), 1) << "a time-out queued before the stop was delivered";

  // Taken before the send, so the measured span can only be too long, not too short. A stale
  // time-out would come after about 300 ms, the proper one after the 300 ms sleep plus the new
  // time of 1, about 1300 ms; the 1200 ms bound lies between.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(peer.sendFrame(kMessage, bytesOf("rearm")));
  ASSERT_TRUE(Recorder::get().waitFor([&](const auto& calls) { return timeoutsIn(calls) == 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms)
      << "the time-out queued before the new set was delivered";
  // Leaves time for a third time-out, which would mean that the stale one was delivered after all.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(timeouts(), 2);
}

TEST_F(Sessions, PostReachesTheTargetOnItsOwnThread) {
  RawPeer a, b;
  const QelwHInst ia = openSession(a);
  const QelwHInst ib = openSession(b);
  ASSERT_NE(ia, 0);
  ASSERT_NE(ib, 0);
  // Installed after both sessions are open, because it needs their instances. The post is made on
  // the thread of ia and must run on the thread of ib.
  ScopedAction action4([&](const Call& c) {
    if (c.event == QELWI_MSG_RECV && c.instance == ia)
      qelwiPutMSGtoSessionControl(ib, QELWI_MSG_CLIENT_COMP,
                                  reinterpret_cast<const uint8_t*>("hello"), 5, 42);
  });
  ASSERT_TRUE(a.sendFrame(kMessage, bytesOf("post")));
  ASSERT_TRUE(Recorder::get().waitFor(
      [&](const std::vector<Call>& calls) { return hasEvent(calls, ib, QELWI_MSG_CLIENT_COMP); }));
  const auto callsB = Recorder::get().callsOf(ib);
  // Session b gets nothing from its own peer, so its last call is the post, and its first call
  // tells which thread it runs on.
  const Call& posted = callsB.back();
  EXPECT_EQ(posted.text, "hello");
  EXPECT_EQ(posted.argument, 42);
  EXPECT_EQ(posted.thread, callsB.front().thread);
  EXPECT_NE(posted.thread, Recorder::get().callsOf(ia).front().thread);

  // Instance 0 is session control's own thread; a post without text comes without one.
  ASSERT_EQ(qelwiPutMSGtoSessionControl(0, QELWI_MSG_INIT, nullptr, 0, 0), 0);
  ASSERT_TRUE(Recorder::get().waitFor(
      [&](const std::vector<Call>& calls) { return hasEvent(calls, 0, QELWI_MSG_INIT); }));
  const Call control = Recorder::get().callsOf(0).front();
  EXPECT_FALSE(control.hasText);
  EXPECT_NE(control.thread, std::this_thread::get_id());
  EXPECT_NE(control.thread, posted.thread);

  EXPECT_EQ(qelwiPutMSGtoSessionControl(987654, 8, nullptr, 0, 0), QELWU_RC_BAD_HANDLE);
}

TEST_F(Sessions, RecordShowsWorkAreaAndAttribute) {
  RawPeer peer;
  const QelwHInst inst = openSession(peer);
  ASSERT_NE(inst, 0);
  QelwInstance* record = nullptr;
  ASSERT_EQ(qelwiGetInstanceData(inst, &record), 0);
  int block = 0;
  ASSERT_EQ(qelwiSetWorkAreaPtr(inst, &block), 0);
  // The record was fetched before the work area was set, so this shows that the pointer leads to
  // the live record and not to a snapshot.
  EXPECT_EQ(record->workAreaPtr, &block);
  const uint8_t entry[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(qelwiSetAttribute(record->sessionHandle, entry, 12), 0);
  ASSERT_EQ(record->storedAttributeLength, 12);
  EXPECT_EQ(std::memcmp(record->storedAttribute, entry, 12), 0);
  // The attribute is copied, so the caller's buffer need not outlive the call.
  EXPECT_NE(record->storedAttribute, static_cast<const void*>(entry));
  // A length of 11 is refused, while null with length 0 clears the attribute and resets the stored
  // pointer.
  EXPECT_EQ(qelwiSetAttribute(record->sessionHandle, entry, 11), QELWU_RC_INVALID_ARG);
  ASSERT_EQ(qelwiSetAttribute(record->sessionHandle, nullptr, 0), 0);
  EXPECT_EQ(record->storedAttributeLength, 0);
  EXPECT_EQ(record->storedAttribute, nullptr);
  EXPECT_STRNE(record->sessionName, "");
  EXPECT_EQ(record->parentInstance, 0);
  // Instance and session handles are not interchangeable.
  EXPECT_EQ(qelwiSetTimer(inst, 5), QELWU_RC_BAD_HANDLE);
}

TEST_F(Sessions, StopWithdrawsTheUnitButOpenSessionsGoOn) {
  ScopedAction action5([](const Call& c) {
    if (c.event == QELWI_MSG_RECV) sendText(c.instance, "still here");
  });
  RawPeer peer;
  ASSERT_NE(openSession(peer), 0);
  ASSERT_EQ(qelwsStopFU(), 0);
  QelwucConnection* conn = nullptr;
  // The listener still answers, but with the code for a missing unit, while the session opened
  // earlier keeps working.
  EXPECT_EQ(qelwucConnect("127.0.0.1", port_, 5, nullptr, nullptr, 2, &conn, nullptr),
            QELWUC_RC_NO_UNIT);
  EXPECT_GE(qelwiGetSessionCount(), 1);
  ASSERT_TRUE(peer.sendFrame(kMessage, bytesOf("ping")));
  RawFrame f;
  ASSERT_TRUE(peer.readFrame(&f));
  EXPECT_EQ(textOf(f), "still here");
  ASSERT_TRUE(peer.sendFrame(kClose, {}));
  peer.shutdownWrite();
  EXPECT_TRUE(peer.waitEnd());
  // The session winds down on its own thread after the socket has ended, so the count is polled
  // rather than read once.
  EXPECT_TRUE(eventually([] { return qelwiGetSessionCount() == 0; }));
}

TEST_F(Sessions, TermClosesEverySessionAndReturnsAfterTheirLastEvent) {
  // Atomic because the test thread and the session threads both use these while the unit is
  // ending.
  std::atomic<bool> termReturned{false};
  std::atomic<int> callsAfterTerm{0};
  std::atomic<int> busyFromSession{0};
  ScopedAction action6([&](const Call& c) {
    if (termReturned.load()) ++callsAfterTerm;
    if (c.event == QELWI_MSG_RECV && c.text == "slow") {
      // Called from a session's own thread, the end of the unit would have to wait for the very
      // call it is made from; it returns QELWU_RC_BUSY instead.
      busyFromSession = qelwuTermFU();
      // Keeps this call running while the test thread ends the unit, so qelwuTermFU has a call in
      // progress to wait for.
      std::this_thread::sleep_for(500ms);
    }
  });
  RawPeer peers[3];
  QelwHInst inst[3];
  for (int i = 0; i < 3; ++i) {
    inst[i] = openSession(peers[i]);
    ASSERT_NE(inst[i], 0);
  }
  // Gives session control an event of its own, so that instance 0 appears in the record and its
  // place at the end can be checked.
  ASSERT_EQ(qelwiPutMSGtoSessionControl(0, QELWI_MSG_INIT, nullptr, 0, 0), 0);
  ASSERT_TRUE(peers[0].sendFrame(kMessage, bytesOf("slow")));
  ASSERT_TRUE(Recorder::get().waitFor(
      [&](const std::vector<Call>& calls) { return hasEvent(calls, inst[0], QELWI_MSG_RECV); }));
  EXPECT_GE(qelwiGetSessionCount(), 3);
  ASSERT_EQ(qelwuTermFU(), 0);
  termReturned = true;
  termed_ = true;

  EXPECT_EQ(busyFromSession.load(), QELWU_RC_BUSY);
  EXPECT_EQ(qelwiGetSessionCount(), 0);
  const auto calls = Recorder::get().calls();
  for (QelwHInst i : inst) {
    const auto events = Recorder::get().eventsOf(i);
    // Guards the index below: with fewer than two events, size() - 2 would wrap around.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[events.size() - 2], QELWI_MSG_CLOSE);
    EXPECT_EQ(events.back(), QELWI_MSG_TERM);
  }
  EXPECT_EQ(calls.back().instance, 0) << "session control ends last";
  EXPECT_EQ(calls.back().event, QELWI_MSG_TERM);
  // The peers have read nothing since their sessions opened, so the close is the first frame each
  // of them finds.
  for (auto& p : peers) {
    RawFrame f;
    ASSERT_TRUE(p.readFrame(&f));
    EXPECT_EQ(f.type, kClose);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(callsAfterTerm.load(), 0);
  // The unit can be initialised again after its end.
  ASSERT_EQ(qelwuInitFU(recordingProc, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(qelwuTermFU(), 0);
}

namespace {

// Each entry of /proc/self/task is one thread; the entries starting with a dot are the directory
// itself and its parent. Gives 0 if the directory cannot be opened.
int threadsOfThisProcess() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

}  // namespace

TEST_F(Sessions, TermReturnsAfterEveryThreadEndedWhileAnotherThreadCountsSessions) {
  // Another thread polls the session count (which joins ended threads) all along.
  std::atomic<bool> stop{false};
  // Makes the poller and qelwuTermFU compete for joining the same ended threads. A thread taken by
  // the poller must still be gone before qelwuTermFU returns.
  std::thread poller([&] {
    while (!stop.load()) qelwiGetSessionCount();
  });
  for (int round = 0; round < 8; ++round) {
    // SetUp has already started the unit for round 0; each round ends it, so later rounds must
    // start it again.
    if (round > 0) startUnit();
    // The peers never answer the close: every session ends at the same moment, when its wait
    // for the other side's close runs out.
    std::vector<RawPeer> peers(16);
    for (auto& p : peers) ASSERT_NE(openSession(p), 0);
    ASSERT_EQ(qelwuTermFU(), 0);
    // Counted immediately at the return: a thread still on its way out would be missing from the
    // second count 50 ms later. The test thread and the poller are in both counts and cancel out.
    const int atReturn = threadsOfThisProcess();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(atReturn, threadsOfThisProcess())
        << "threads still ran when qelwuTermFU returned, round " << round;
  }
  termed_ = true;
  stop = true;
  // The poller uses the local stop flag, so it has to be joined before that goes out of scope.
  poller.join();
}

namespace {

int eventDescriptorsOfThisProcess() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char link[64] = {};
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      // readlink adds no terminating zero; the zeroed buffer and the size less one supply it. The
      // dot entries are no links, so readlink fails and they are not counted.
      if (readlink(path.c_str(), link, sizeof link - 1) > 0 && std::strstr(link, "eventfd"))
        ++n;
    }
    closedir(d);
  }
  return n;
}

}  // namespace

// Ended sessions are joined and freed also when no new connection comes after them (an idle
// unit after a busy time holds no descriptor and no thread of its ended sessions).
TEST_F(Sessions, EndedSessionsAreFreedWithoutANewConnection) {
  // Both baselines are taken with the unit running, so its own descriptors and threads are
  // included.
  const int before = eventDescriptorsOfThisProcess();
  const int threads = threadsOfThisProcess();
  {
    std::vector<RawPeer> peers(10);
    for (RawPeer& p : peers) ASSERT_NE(openSession(p), 0u);
    EXPECT_GE(eventDescriptorsOfThisProcess(), before + 10);
  }  // the peers go: every session ends
  // Compares for equality with the baselines, so one leftover descriptor or thread fails the test.
  // The sessions end on their own threads after the peers close, hence up to 5000 ms of polling.
  EXPECT_TRUE(eventually([&] {
    return eventDescriptorsOfThisProcess() == before && threadsOfThisProcess() == threads;
  }, 5000)) << eventDescriptorsOfThisProcess() << " event descriptors, " << before << " before";
}
