// qelwutestunit.cpp - the recording session procedure and the unit fixture.
#include "qelwutestunit.h"

#include <algorithm>
#include <chrono>

#include "qelreg.h"

namespace qelwutest {

// Lets tests see what the unit tells its session procedure. SetUp clears the shared Recorder and
// writes the settings, startUnit hands recordingProc to the unit and learns the port, and
// openSession pairs a raw peer with its new instance. One mutex guards the recorded calls, and its
// condition variable wakes tests that wait for a call or for an action to finish. Each call runs
// through record, enter, the action, done and leave, in that order.
const char* const kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";

Recorder& Recorder::get() {
  static Recorder r;
  return r;
}

// Needs a moment with no call in progress: a late done() would take inFlight_ to -1, and setAction
// would wait for zero in vain.
void Recorder::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.clear();
  inCall_.clear();
  inFlight_ = 0;
  overlaps_ = 0;
  action_ = nullptr;
}

void Recorder::setAction(Action action) {
  std::unique_lock<std::mutex> lock(mu_);
  action_ = std::move(action);
  // An action must not call setAction itself, since its own call keeps inFlight_ above zero.
  cv_.wait(lock, [this] { return inFlight_ == 0; });
}

// Counting and copying under one lock leaves no gap: setAction either sees this call in inFlight_
// or the call gets the new action. The copy runs without mu_, so an action may query the Recorder.
Action Recorder::enter() {
  std::lock_guard<std::mutex> lock(mu_);
  ++inFlight_;
  return action_;
}

void Recorder::done() {
  std::lock_guard<std::mutex> lock(mu_);
  --inFlight_;
  cv_.notify_all();
}

void Recorder::record(const Call& call, bool* overlap) {
  std::lock_guard<std::mutex> lock(mu_);
  *overlap = std::find(inCall_.begin(), inCall_.end(), call.instance) != inCall_.end();
  if (*overlap) ++overlaps_;
  // An overlapping call is added too: two calls for instance 7 give {7, 7}, and leave() takes out
  // just one of them.
  inCall_.push_back(call.instance);
  calls_.push_back(call);
  cv_.notify_all();
}

void Recorder::leave(QelwHInst instance) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find(inCall_.begin(), inCall_.end(), instance);
  if (it != inCall_.end()) inCall_.erase(it);
  cv_.notify_all();
}

bool Recorder::waitFor(const std::function<bool(const std::vector<Call>&)>& pred, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  // pred runs with mu_ held, so it must use the vector it is given; calls() would lock mu_ again.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(calls_); });
}

std::vector<Call> Recorder::calls() {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::vector<Call> Recorder::callsOf(QelwHInst instance) {
  std::vector<Call> out;
  for (const auto& c : calls())
    if (c.instance == instance) out.push_back(c);
  return out;
}

std::vector<int> Recorder::eventsOf(QelwHInst instance) {
  std::vector<int> out;
  for (const auto& c : callsOf(instance)) out.push_back(c.event);
  return out;
}

int Recorder::overlaps() {
  std::lock_guard<std::mutex> lock(mu_);
  return overlaps_;
}

int recordingProc(QelwHInst instance, int event, uint8_t* message, uint16_t length, int argument) {
  Call call;
  call.instance = instance;
  call.event = event;
  call.hasText = message != nullptr;
  if (message != nullptr) call.text.assign(reinterpret_cast<const char*>(message), length);
  call.argument = argument;
  call.thread = std::this_thread::get_id();
  bool overlap = false;
  Recorder::get().record(call, &overlap);
  // The call is already recorded, so waitFor can return while the action still runs. The action's
  // copy is destroyed before done() is reached.
  if (Action action = Recorder::get().enter()) action(call);
  Recorder::get().done();
  Recorder::get().leave(instance);
  return 0;
}

std::vector<QelwHInst> instancesWith(const std::vector<Call>& calls, int event) {
  std::vector<QelwHInst> out;
  for (const auto& c : calls)
    if (c.event == event) out.push_back(c.instance);
  return out;
}

bool hasEvent(const std::vector<Call>& calls, QelwHInst instance, int event) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const Call& c) { return c.instance == instance && c.event == event; });
}

bool eventually(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void UnitFixture::SetUp() {
  Recorder::get().reset();
  auto& reg = qelreg::Registry::machine();
  ASSERT_EQ(reg.setDword(kSlmKey, "Port", 0), qelreg::kOk);
  ASSERT_EQ(reg.setDword(kSlmKey, "AllowAnonymous", 0), qelreg::kOk);
  // Wrong passwords in the tests of other things are not to make the next login wait; the tests
  // of the wait set their own.
  ASSERT_EQ(reg.setDword(kSlmKey, "LoginDelayMs", 1), qelreg::kOk);
  ASSERT_EQ(reg.setDword(kSlmKey, "LoginDelayMaxMs", 1), qelreg::kOk);
}

void UnitFixture::startUnit() {
  ASSERT_EQ(qelwuInitFU(recordingProc, nullptr, nullptr, nullptr), 0);
  const std::string fudr = "FUDR-bytes";
  uint32_t hFU = 5;
  ASSERT_EQ(qelwsStartFU(reinterpret_cast<const uint8_t*>(fudr.data()),
                         static_cast<uint16_t>(fudr.size()), &hFU),
            0);
  char address[16];
  ASSERT_EQ(qelwucLocalEndpoint(address, &port_), 0);
  ASSERT_NE(port_, 0);
}

void UnitFixture::TearDown() {
  // Comes first because the action may refer to locals of the test body, which are gone by now,
  // and ending the unit may bring more calls.
  Recorder::get().setAction(nullptr);
  if (!termed_) qelwuTermFU();
  EXPECT_EQ(Recorder::get().overlaps(), 0) << "two calls for one instance overlapped";
}

QelwHInst UnitFixture::openSession(RawPeer& peer) {
  const size_t before = instancesWith(Recorder::get().calls(), QELWI_MSG_OPEN).size();
  if (!peer.connect(port_) || peer.open(5) != 0) return 0;
  if (!Recorder::get().waitFor([&](const std::vector<Call>& calls) {
        return instancesWith(calls, QELWI_MSG_OPEN).size() > before;
      }))
    return 0;
  // With two opens recorded earlier, before is 2 and the new one is at index 2. This holds only
  // while no other session opens at the same time.
  return instancesWith(Recorder::get().calls(), QELWI_MSG_OPEN)[before];
}

QelwHSession UnitFixture::sessionOf(QelwHInst instance) {
  QelwInstance* record = nullptr;
  if (qelwiGetInstanceData(instance, &record) != 0) return 0;
  return record->sessionHandle;
}

}  // namespace qelwutest
