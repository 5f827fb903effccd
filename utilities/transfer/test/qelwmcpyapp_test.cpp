// The program qelwmcpy as a process: the document manager check (264, 4388, and a manager that
// answers, here the client library's scripted unit of this test), a transfer run by the
// program, a second start that ends at once, and SIGTERM that saves the settings.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "qelsysevt.h"
#include "qelsysproc.h"
#include "qelwmcpyapp.h"
#include "qelwmcpyrc.h"
#include "qelwmcpyreg.h"
#include "qelwu.h"
#include "qelxstestenv.h"

namespace {

using namespace qelwmcpy;
using qelxstest::unit;

// Starts the real program in a scratch directory and judges it from outside: by its text trace,
// its exit status, the registry and the documents in the scripted unit. The fixture gives each
// test a fresh directory and an empty settings tree, and ends processes left running. Whether the
// manager seems present depends on a named event the test creates, and whether it answers depends
// on the port in the registry. The last test runs App inside the test process instead.
const char kSlmKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";

// The trace turns control bytes into blanks.
std::string traced(std::string text) {
  // Engine texts may contain line breaks, which would not be found in the trace unless they are
  // replaced in the same way.
  for (char& c : text)
    if ((unsigned char)c < 0x20) c = ' ';
  return text;
}

// Shared set-up for the program tests. Processes started through start are listed in pids_ until
// they are reaped, so a test that stops early leaves none behind.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    qelxstest::resetUnit();
    // The counter gives each test its own directory, so a trace left by an earlier test cannot
    // satisfy a search.
    dir_ = qelxstest::scratch("program" + std::to_string(++runs_));
    std::filesystem::create_directories(dir_);
    // A short runtime directory: the local socket's path must fit its 108 bytes.
    char run[] = "/tmp/qelwmcpy-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(run));
    run_ = run;
    ::setenv("QEL_RUNTIME_DIR", run_.c_str(), 1);
    ::setenv("LANG", "C", 1);
    // Settings saved by an earlier test would otherwise be loaded by the next program start.
    reg().deleteTree(kDtuKey);
  }
  void TearDown() override {
    for (pid_t pid : pids_) {
      if (pid <= 0) continue;  // never a group or every process
      ::kill(pid, SIGKILL);
      int status = 0;
      qelsys::waitProcess(pid, 5000, &status);
    }
    qelxstest::resetUnit();
    std::filesystem::remove_all(run_);
  }
  static qelreg::Registry& reg() { return qelreg::Registry::machine(); }

  pid_t start() {
    qelsys::ProcessSpec spec{QELWMCPY, {}, dir_};
    pid_t pid = 0;
    EXPECT_EQ(0, qelsys::startProcess(spec, &pid));
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }
  std::string trace() { return qelxstest::readFile(dir_ + "/qelwmcpy/qelwmcpy.txt"); }
  bool traceHas(const std::string& text, int ms = 15000) {
    // The program writes its trace while the test reads it, so the file is read again every 20 ms:
    // 750 tries for the default 15000 ms, 5 for 100 ms.
    for (int i = 0; i < ms / 20; ++i) {
      if (trace().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  int stop(pid_t pid, int sig = SIGTERM) {
    // Signalling 0 or -1 would reach a group or many processes, and such a pid is not in pids_ to
    // be erased.
    if (pid <= 0) return -1;
    ::kill(pid, sig);
    int status = -1;
    EXPECT_EQ(qelsys::WaitResult::Exited, qelsys::waitProcess(pid, 20000, &status));
    // The process has been waited for, so TearDown must not signal its number again.
    pids_.erase(std::find(pids_.begin(), pids_.end(), pid));
    return status;
  }
  void define(TransferInfo t) { ASSERT_EQ(0, SaveTransfer(reg(), {t})); }
  // Moves documents from folder 5 of the scripted unit to folder 10.
  TransferInfo definition() {
    TransferInfo t;
    t.SlmId = qelxstest::slmOf(qelxstest::unitPort());
    t.FUName = "source";
    t.FolderId = 5;
    t.destinations.push_back({10, "ten"});
    return t;
  }

  std::string dir_, run_;
  std::vector<pid_t> pids_;
  static inline int runs_ = 0;
};

TEST_F(Program, WithoutTheManagerItGives264KeepsTheTransferOffAndSigtermSaves) {
  define(definition());
  uint32_t interval = 0;
  // The interval must be absent before the start, so that finding it after SIGTERM proves the
  // program saved it.
  ASSERT_NE(qelreg::kOk, reg().getDword(std::string(kDtuKey) + "\\Option", "Interval", &interval));
  const pid_t pid = start();
  ASSERT_TRUE(traceHas(traced(engineText(61358))));
  EXPECT_TRUE(traceHas("CopyProcessThreadProc() begin."));
  // The second start ends at once and leaves the first running.
  const pid_t second = start();
  int status = -1;
  EXPECT_EQ(qelsys::WaitResult::Exited, qelsys::waitProcess(second, 10000, &status));
  EXPECT_EQ(0, status);
  pids_.erase(std::find(pids_.begin(), pids_.end(), second));
  // Opening the trace empties the file, so the line would be gone if the second start had got that
  // far.
  EXPECT_TRUE(traceHas("CopyProcessThreadProc() begin.", 100));  // the first one's trace is kept
  // Signal 0 delivers nothing and only tests that the first process still exists.
  EXPECT_EQ(0, ::kill(pid, 0));
  EXPECT_EQ(0, stop(pid));
  EXPECT_TRUE(traceHas("CopyProcessThreadProc() end.", 100));
  EXPECT_EQ(qelreg::kOk, reg().getDword(std::string(kDtuKey) + "\\Option", "Interval", &interval));
  // No interval was defined, so the default of 10 seconds is what gets saved.
  EXPECT_EQ(10u, interval);
  EXPECT_EQ(0, unit().commandCount(11002));  // the transfer stayed off
}

TEST_F(Program, AManagerThatDoesNotAnswerGives4388) {
  qelsys::NamedEvent manager;
  ASSERT_EQ(qelsys::NamedEvent::Result::Created, manager.create(kManagerEventName));
  // The event makes the manager look started, while the port is a free one where the capability
  // request gets no answer.
  ASSERT_EQ(qelreg::kOk, reg().setDword(kSlmKey, "Port", qelxsfake::freePort()));
  const pid_t pid = start();
  EXPECT_TRUE(traceHas(traced(engineText(61359))));
  EXPECT_TRUE(traceHas("qelxsGetFUCapabilityD() failed, rc=10001"));
  EXPECT_EQ(0, stop(pid, SIGINT));
  // The registry is shared by the tests, so the port of the scripted unit is put back for those
  // that follow.
  ASSERT_EQ(qelreg::kOk, reg().setDword(kSlmKey, "Port", qelxstest::unitPort()));
}

TEST_F(Program, WithAnAnsweringManagerTheTransferRunsAndNoPasswordIsTraced) {
  qelsys::NamedEvent manager;
  ASSERT_EQ(qelsys::NamedEvent::Result::Created, manager.create(kManagerEventName));
  // An unusual text, so that a match in the trace could only come from the password itself.
  const std::string secret = "pw-Program#91";
  ASSERT_EQ(0, qelwuAccountAdd("dtu", secret.c_str()));
  TransferInfo t = definition();
  t.UserId = "dtu";
  t.Password = secret;
  define(t);
  qelxsfake::Doc d;
  d.blocks.push_back({1011, "data"});
  unit().addDoc(5, d);
  const pid_t pid = start();
  // Waits up to 10 seconds, 500 steps of 20 ms, until the document is in folder 10 and folder
  // 30000 is empty again.
  for (int i = 0; i < 500 && (unit().docs(10).empty() || !unit().docs(30000).empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1u, unit().docs(10).size());
  EXPECT_TRUE(unit().docs(5).empty());
  EXPECT_TRUE(unit().docs(30000).empty());
  EXPECT_TRUE(traceHas(traced(engineText(61206))));
  // The program has to end before the search below, so that the lines written at shutdown are
  // covered too.
  EXPECT_EQ(0, stop(pid));
  EXPECT_EQ(std::string::npos, trace().find(secret));
}

// Discards log rows, since the test that uses it looks at the registry and the named event
// instead.
struct NoRows : LogSink {
  void AddLog(const LogRow&) override {}
};

TEST_F(Program, AStartThatDidNotCompleteSavesNothing) {
  // App runs inside this process here, so the installation path is set to send its trace below
  // dir_ and not the test's working directory.
  ASSERT_EQ(qelreg::kOk, reg().setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok",
                                         "Path", dir_));
  qelsys::NamedEvent first;  // another instance holds the event
  ASSERT_EQ(qelsys::NamedEvent::Result::Created, first.create(kDtuEventName));
  NoRows rows;
  TraceObserver observer;
  std::vector<std::string> told;
  App app(reg(), rows, observer, [&](const std::string& text) { told.push_back(text); });
  EXPECT_EQ(App::Start::SecondInstance, app.InitInstance());
  int asked = 0;
  // The request may arrive a little later, so it is polled for up to about 2 seconds.
  for (int i = 0; i < 100 && asked == 0; ++i) {
    asked = first.takeRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(1, asked);  // asked to come forward
  EXPECT_EQ(0, app.ExitInstance());
  // Leaving the second instance must not create the option key, or it could overwrite what the
  // first one saves.
  EXPECT_NE(qelreg::kOk, reg().openKey(std::string(kDtuKey) + "\\Option"));
  EXPECT_TRUE(told.empty());
  EXPECT_EQ("Quarrix Varnok - Document Transfer Utility", App::title());
  // The other tests look for the trace below the working directory, which holds only while no
  // installation path is set.
  reg().deleteValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok", "Path");
}

}  // namespace
