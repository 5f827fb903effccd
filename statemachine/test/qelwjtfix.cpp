// qelwjtfix.cpp - the session tests' fixture.
#include "qelwjtfix.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qelreg.h"
#include "qelwfiol.h"
#include "qelwj.h"
#include "../src/qelwjcb.h"

namespace qelwjtest {

// Runs state-machine sessions against scripted test cabinets. SetUp writes the scripts and
// registers the cabinets, startHost serves sessions through testProc, and testProc passes events
// on to qelwjSessionProc, except kInspect, with which it runs a test's action on the session's
// thread. gMu and gCv link the test with the session threads: gOpened announces opened sessions
// and gActionsRun finished inspections. startHost has to come before openSession, whose instance
// inspect can then post to.
const TestCabinet kSys{"sys", TCAB_SYS};
const TestCabinet kFile{"file", TCAB_FILE};
const TestCabinet kNoThread{"nothread", TCAB_NOTHREAD};
const TestCabinet kRepo{"repo", TCAB_REPO};
const TestCabinet kPrint{"print", TCAB_PRINT};

namespace {

constexpr const char* kSlmKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";

std::mutex gMu;
std::condition_variable gCv;
std::vector<QelwHInst> gOpened;
std::function<void(QelwInstance*, QelwjCB*)> gAction;
// Grows for the life of the process; inspect compares it with an earlier value, so it needs no
// reset.
int gActionsRun = 0;

}  // namespace

void registerCabinets(const std::vector<TestCabinet>& cabinets) {
  QelwfFioList list;
  ASSERT_EQ(list.initList(), 0);
  // ASSERT leaves this function at the first failure, so the cabinets after it stay unregistered.
  for (const TestCabinet& c : cabinets) ASSERT_NE(list.addFio(c.path, c.name), 0u) << c.path;
}

int testProc(QelwHInst instance, int event, uint8_t* message, uint16_t length, int argument) {
  if (event == kInspect) {
    QelwInstance* record = nullptr;
    qelwiGetInstanceData(instance, &record);
    std::function<void(QelwInstance*, QelwjCB*)> action;
    {
      std::lock_guard<std::mutex> lock(gMu);
      // Copied under the lock but run without it: an action that calls openedInstances() would
      // otherwise deadlock on gMu.
      action = gAction;
    }
    if (action && record != nullptr) action(record, static_cast<QelwjCB*>(record->workAreaPtr));
    std::lock_guard<std::mutex> lock(gMu);
    // Counted even when there was no record to act on, so the waiting test wakes either way.
    ++gActionsRun;
    gCv.notify_all();
    return 0;
  }
  // The open event is handled before the instance is published below, so openSession cannot return
  // a session still busy with it.
  const int rc = qelwjSessionProc(instance, event, message, length, argument);
  if (event == QELWI_MSG_OPEN) {
    std::lock_guard<std::mutex> lock(gMu);
    gOpened.push_back(instance);
    gCv.notify_all();
  }
  return rc;
}

std::vector<QelwHInst> openedInstances() {
  std::lock_guard<std::mutex> lock(gMu);
  return gOpened;
}

bool inspect(QelwHInst instance, const std::function<void(QelwInstance*, QelwjCB*)>& action) {
  std::unique_lock<std::mutex> lock(gMu);
  gAction = action;
  const int before = gActionsRun;
  // Released before the post, because testProc needs gMu. As the count was read earlier, an action
  // that finishes before the wait starts is still noticed: before is 3, the count is 4, and the
  // wait ends at once.
  lock.unlock();
  if (qelwiPutMSGtoSessionControl(instance, kInspect, nullptr, 0, 0) != 0) return false;
  lock.lock();
  const bool ran = gCv.wait_for(lock, std::chrono::seconds(5), [&] { return gActionsRun > before; });
  // The action may refer to the caller's locals, so it must not stay behind. There is one slot, so
  // inspections have to run one at a time.
  gAction = nullptr;
  return ran;
}

void SessionTest::SetUp() {
  qelwjt::reset();
  {
    std::lock_guard<std::mutex> lock(gMu);
    gOpened.clear();
  }
  auto& reg = qelreg::Registry::machine();
  ASSERT_EQ(reg.setDword(kSlmKey, "Port", 0), qelreg::kOk);
  qelwjt::Script sys;
  sys.folders = {qelwjt::folder(30000, "System Folder"), qelwjt::folder(30001, "Error Document Folder"),
                 qelwjt::folder(30002, "Error Message Folder")};
  qelwjt::setScript(kSys.name, sys);
  qelwjt::Script file;
  file.folders = {qelwjt::folder(5, "Inbox")};
  qelwjt::setScript(kFile.name, file);
  qelwjt::Script nothread;
  nothread.folders = {qelwjt::folder(6, "No thread entries")};
  qelwjt::setScript(kNoThread.name, nothread);
  static bool registered = false;  // the registry of a test program lives as long as it
  if (!registered) {
    registerCabinets({kSys, kFile, kNoThread});
    registered = true;
  }
}

void SessionTest::TearDown() { host_.stop(); }

void SessionTest::startHost(uint32_t idle, uint32_t transfer) {
  qelwjhost::Config config;
  config.idleTimeMax = idle;
  config.dataTransferTimeOut = transfer;
  config.proc = testProc;
  std::string why;
  ASSERT_EQ(host_.start(config, &why), 0) << why;
}

QelwHInst SessionTest::openSession(Client& c) {
  // Read before connecting, so a fast open is not missed. With one session already open, the wait
  // is for a second entry and gOpened[1] is returned; opening two sessions at once could mix up
  // their instances.
  const size_t before = openedInstances().size();
  if (!c.connect(host_.port(), static_cast<int32_t>(host_.hFU()))) return 0;
  std::unique_lock<std::mutex> lock(gMu);
  if (!gCv.wait_for(lock, std::chrono::seconds(5), [&] { return gOpened.size() > before; }))
    return 0;
  return gOpened[before];
}

std::vector<std::string> SessionTest::logLines(int level) {
  std::vector<std::string> out;
  for (const qelwjhost::Line& l : host_.lines())
    if (l.level == level) out.push_back(l.text);
  return out;
}

}  // namespace qelwjtest
