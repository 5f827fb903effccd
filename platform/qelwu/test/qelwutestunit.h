// qelwutestunit.h - a recording session procedure and a fixture that runs the unit on a free
// loopback port with its own registry. The procedure records every call (instance, event,
// text, integer, thread) and flags two calls for one instance that overlap; a test may hand it
// an action that runs inside the call.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qelwu.h"
#include "qelwutestnet.h"

namespace qelwutest {

struct Call {
  QelwHInst instance = 0;
  int event = 0;
  std::string text;
  bool hasText = false;
  int argument = 0;
  std::thread::id thread;
};

using Action = std::function<void(const Call& call)>;

class Recorder {
 public:
  static Recorder& get();
  void reset();
  // Replaces the action and waits until no call runs the old one any more.
  void setAction(Action action);
  void record(const Call& call, bool* overlap);
  void leave(QelwHInst instance);
  // Waits until pred holds over the calls so far (true) or timeoutMs passed (false).
  bool waitFor(const std::function<bool(const std::vector<Call>&)>& pred, int timeoutMs = 5000);
  std::vector<Call> calls();
  std::vector<Call> callsOf(QelwHInst instance);
  std::vector<int> eventsOf(QelwHInst instance);
  int overlaps();
  // Takes the action for one call; done() must follow.
  Action enter();
  void done();

 private:
  int inFlight_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  std::vector<QelwHInst> inCall_;
  int overlaps_ = 0;
  Action action_;
};

// Sets the action for the rest of a scope. Declare it after the locals the action uses, so
// that it is reset, and every call of it has returned, before they go.
class ScopedAction {
 public:
  explicit ScopedAction(Action action) { Recorder::get().setAction(std::move(action)); }
  ~ScopedAction() { Recorder::get().setAction(nullptr); }
  ScopedAction(const ScopedAction&) = delete;
  ScopedAction& operator=(const ScopedAction&) = delete;
};

int recordingProc(QelwHInst instance, int event, uint8_t* message, uint16_t length, int argument);

// The instances that got event `event`, in order.
std::vector<QelwHInst> instancesWith(const std::vector<Call>& calls, int event);
bool hasEvent(const std::vector<Call>& calls, QelwHInst instance, int event);

// Polls cond every 10 ms until it holds (true) or timeoutMs passed (false).
bool eventually(const std::function<bool()>& cond, int timeoutMs = 5000);

class UnitFixture : public ::testing::Test {
 public:
  // The record's session handle of an instance (0 when there is none).
  static QelwHSession sessionOf(QelwHInst instance);

 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the unit (InitFU, StartFU with hFU 5 and the FUDR "FUDR-bytes").
  void startUnit();
  // Connects peer and opens an anonymous session; returns its instance (event 3 seen), or 0.
  QelwHInst openSession(RawPeer& peer);

  uint16_t port_ = 0;
  bool termed_ = false;
};

}  // namespace qelwutest
