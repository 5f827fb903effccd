// Tests of the folder's application: its arguments (each value inside exactly one argument),
// its working directory, the exit-code check (561 removes the placed files), a time-out that
// leaves no zombie, EXEWait 0, a child ended by a signal, a start failure.
#include "qelwqexe.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "qelwqtest.h"

namespace {

using namespace qelwqtest;
using Clock = std::chrono::steady_clock;

// Asks about the child without collecting it: WNOWAIT leaves its status in place, and WNOHANG
// makes the call return 0 for a child that is still running. So true covers both a running child
// and a zombie, and false comes once the child has been collected, when waitid fails.
bool unreaped(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Polls for at most 200 x 25 ms = 5 s. The probe never collects the child itself, so a true result
// shows that other code in this process did.
bool waitReaped(pid_t pid) {
  for (int i = 0; i < 200 && unreaped(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return !unreaped(pid);
}

TEST(FileCabinetCommandLine, WordsFirstThenValuesInsideOneArgument) {
  QelwqFolderInfo f;
  struct Case {
    std::string param;
    std::vector<std::string> args;
  };
  const std::string path = "/out/doc 7.TIF";
  const std::string comment = "Hello \"x\" $(id); rm -rf / | cat";
  // The parameter text is split into words before the values go in, so the blank in the path and
  // the quotes in the comment start no new argument. Quotes in the parameter group words, and ""
  // gives an empty argument. An unknown %x stays as it is, while a lone % at the end is dropped.
  const Case cases[] = {
      {"%F %C", {path, comment}},
      {"%f %c", {path, comment}},
      {"100%%", {"100%"}},
      {"%x", {"%x"}},
      {"abc%", {"abc"}},
      {"\"-o %F\" \"\" -q", {"-o " + path, "", "-q"}},
      {"  --in=%F\t--c=%C  ", {"--in=" + path, "--c=" + comment}},
      {"", {}},
  };
  for (const Case& c : cases) {
    f.EXEParam = c.param;
    EXPECT_EQ(qelwq::buildCommandLine(f, path, comment), c.args) << c.param;
  }
}

class FileCabinetApplication : public CabinetTest {
 protected:
  void SetUp() override {
    CabinetTest::SetUp();
    rec_ = qeldftest::scratch() + "/argrec.txt";
    pidFile_ = qeldftest::scratch() + "/argrec.pid";
    // Files of an earlier test must go first: childPid() takes the first pid file it sees, and an
    // old one would name the wrong child.
    fs::remove(rec_);
    fs::remove(pidFile_);
    setenv("QEL_ARGREC_OUT", rec_.c_str(), 1);
    setenv("QEL_ARGREC_PID", pidFile_.c_str(), 1);
    // The environment belongs to the whole process and some tests leave these set, so each test
    // starts without them.
    for (const char* v : {"QEL_ARGREC_EXIT", "QEL_ARGREC_SLEEP", "QEL_ARGREC_SIGNAL"}) unsetenv(v);
  }
  std::unique_ptr<QelwqFolderInfo> appFolder(uint32_t wait, uint32_t check, uint32_t timeout) {
    auto f = folderRecord(4096, target_);
    f->DataFormat = 2;
    f->DocDescFile = 1;
    f->EXEName = QELSYS_ARGREC;
    // Gives three arguments: the path, "c=" with the whole comment, held together by the quotes,
    // and "100%".
    f->EXEParam = "%F \"c=%C\" 100%%";
    f->EXEWorkDir = work_;
    f->EXEWait = wait;
    f->EXECheckRC = check;
    f->EXETimeout = timeout;
    return f;
  }
  // Waits up to 5 s for the child to write its pid. Text without a number gives 0, which callers
  // must rule out before kill(), where pid 0 means the whole process group.
  pid_t childPid() {
    for (int i = 0; i < 200 && !fs::exists(pidFile_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return static_cast<pid_t>(std::atoi(readFile(pidFile_).c_str()));
  }
  std::string rec_, pidFile_, work_ = qeldftest::freshDir("work");
};

TEST_F(FileCabinetApplication, GetsThePlacedFileAndTheCommentAsSingleArguments) {
  auto f = appFolder(1, 1, 30);
  start({f.get()});
  const std::string comment = "a b; touch /tmp/x `id` $(id) \"q\"";
  ASSERT_EQ(store(4096, {{1600, kPdf}}, 1, "o", comment).rc, 0);
  // work_ ends with a slash that the reported directory lacks, so the last character is cut off.
  EXPECT_EQ(readFile(rec_), "cwd=" + work_.substr(0, work_.size() - 1) + "\narg=" + target_ +
                                "00000001.PDF\narg=c=" + comment + "\narg=100%\nfds=0\nend\n");

  // A document directory is handed over as the directory.
  fs::remove(rec_);
  ASSERT_EQ(store(4096, {{1600, kPdf}, {1017, "x"}}, 1, "o", "c").rc, 0);
  EXPECT_NE(readFile(rec_).find("arg=" + target_ + "00000002\n"), std::string::npos);
}

TEST_F(FileCabinetApplication, ExitCodeCheckAndSignals) {
  struct Case {
    const char* what;
    const char* env;
    const char* value;
    uint32_t check;
    int rc;
  } cases[] = {
      {"exit 3 checked", "QEL_ARGREC_EXIT", "3", 1, 561},
      {"exit 3 not checked", "QEL_ARGREC_EXIT", "3", 0, 0},
      {"killed, checked", "QEL_ARGREC_SIGNAL", "9", 1, 561},
      {"killed, not checked", "QEL_ARGREC_SIGNAL", "9", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target_ = qeldftest::freshDir("target");
    // The folder record of the case before goes, so that start() works from the new target and
    // check flag. Every case expects document 00000001 again.
    qelreg::Registry::machine().deleteTree(kQelwqFileCabinetKey);
    auto f = appFolder(1, c.check, 30);
    start({f.get()});
    // Set before the store, because the store starts the application, and removed after it so that
    // the next case sees only its own variable.
    setenv(c.env, c.value, 1);
    EXPECT_EQ(store(4096, {{1600, kPdf}}).rc, c.rc);
    unsetenv(c.env);
    // 561 removes the placed file; no description file was written.
    const std::vector<std::string> kept{"00000001.PDF", "1.DSC"};
    EXPECT_EQ(listing(target_), c.rc == 0 ? kept : std::vector<std::string>{});
    EXPECT_EQ(listing(temp_), std::vector<std::string>{});
  }
  EXPECT_NE(traceText().find("Child process failed"), std::string::npos);
}

TEST_F(FileCabinetApplication, TimeOutZeroWaitsWithoutLimit) {
  auto f = appFolder(1, 1, 0);
  start({f.get()});
  setenv("QEL_ARGREC_SLEEP", "2", 1);
  setenv("QEL_ARGREC_EXIT", "3", 1);
  const auto t0 = Clock::now();
  // The child sleeps 2 s and exits with 3. Code 561 can only come from its exit status, so a limit
  // of 0 means no limit rather than an immediate time-out.
  EXPECT_EQ(store(4096, {{1600, kPdf}}).rc, 561);  // waited for the end, then checked
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1900));
}

TEST_F(FileCabinetApplication, ATimeOutAnswersAfterItAndTheChildIsReapedLater) {
  auto f = appFolder(1, 1, 1);
  start({f.get()});
  setenv("QEL_ARGREC_SLEEP", "3", 1);
  const auto t0 = Clock::now();
  EXPECT_EQ(store(4096, {{1600, kPdf}}).rc, 0);
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  // The limit is 1 s and the child sleeps 3 s. An upper bound below 3 s shows that the store did
  // not wait for the end, and its result is 0 although the exit code is to be checked.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  const pid_t pid = childPid();
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only tests that the process exists. This has to come before
  // waitReaped(), after which the pid is gone.
  EXPECT_EQ(kill(pid, 0), 0);  // left running
  EXPECT_TRUE(waitReaped(pid));
  EXPECT_NE(traceText().find("Child process timeout"), std::string::npos);
}

TEST_F(FileCabinetApplication, WithoutWaitTheStoreAnswersAtOnceAndTheChildIsReaped) {
  auto f = appFolder(0, 1, 300);
  start({f.get()});
  setenv("QEL_ARGREC_SLEEP", "1", 1);
  setenv("QEL_ARGREC_EXIT", "3", 1);  // not looked at without a wait
  const auto t0 = Clock::now();
  EXPECT_EQ(store(4096, {{1600, kPdf}}).rc, 0);
  // The bound lies below the child's sleep of 1 s, so a store that waited would fail here. The
  // time-out of 300 plays no part without a wait.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(900));
  const pid_t pid = childPid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(waitReaped(pid));
}

TEST_F(FileCabinetApplication, AnApplicationThatCannotStartGives560) {
  auto f = appFolder(1, 1, 30);
  f->EXEName = qeldftest::scratch() + "/no-such-program";
  start({f.get()});
  EXPECT_EQ(store(4096, {{1600, kPdf}}).rc, 560);
  // As with 561, the document placed before the start is removed again.
  EXPECT_EQ(listing(target_), std::vector<std::string>{});
  EXPECT_NE(traceText().find("Create child process failed"), std::string::npos);
}

}  // namespace
