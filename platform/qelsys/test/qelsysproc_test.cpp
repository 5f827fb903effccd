// Tests of child processes, loaded libraries and the notifier: arguments arrive one to one,
// the working directory, no inherited descriptor, exit codes and signals, a time-out that
// leaves no zombie, and the notifier named by the environment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qelsyslib.h"
#include "qelsysnote.h"
#include "qelsysproc.h"

namespace fs = std::filesystem;

namespace {

std::string scratch() {
  const char* d = std::getenv("QEL_TEST_TMP");
  return d != nullptr ? d : fs::temp_directory_path().string();
}

// A file that is missing reads as empty text, so a child that wrote nothing shows up as a failed
// comparison.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True while pid is a child of this process that has not been reaped (running or zombie).
bool isUnreaped(pid_t pid) {
  // WNOWAIT leaves the child waitable, so asking does not reap it, and WNOHANG makes the call
  // return 0 at once for a child that is still running. Once somebody has reaped the child, waitid
  // fails and the answer is false.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// True when /proc shows pid as a zombie.
bool isZombie(pid_t pid) {
  const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one that closes it. The state letter follows after one space, at close + 2: in "12 (a) b)
  // Z 1" that is the Z.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = scratch() + "/argrec.txt";
    // Without this, a child that never ran could pass on the record of the test before it.
    fs::remove(out_);
    setenv("QEL_ARGREC_OUT", out_.c_str(), 1);
    unsetenv("QEL_ARGREC_EXIT");
    unsetenv("QEL_ARGREC_SLEEP");
    unsetenv("QEL_ARGREC_SIGNAL");
  }
  std::string out_;
};

TEST_F(Process, ArgumentsArriveOneToOneInTheWorkingDirectoryWithoutInheritedDescriptors) {
  const std::string work = scratch() + "/work dir";
  fs::create_directories(work);
  // The descriptor stays open until the child has ended, so a start that passed it on would show
  // up in the record as something other than fds=0.
  const int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 0);
  // A shell would split "a b", run the touch, and drop the empty argument and the quotes. The
  // record must show four unchanged arguments, and no file x may appear in the working directory.
  qelsys::ProcessSpec spec{QELSYS_ARGREC, {"a b", "$(touch x); `id` | ;", "", "\"q\""}, work};
  pid_t pid = -1;
  ASSERT_EQ(qelsys::startProcess(spec, &pid), 0);
  int status = -1;
  ASSERT_EQ(qelsys::waitProcess(pid, -1, &status), qelsys::WaitResult::Exited);
  EXPECT_EQ(status, 0);
  close(leaked);
  EXPECT_EQ(readAll(out_), "cwd=" + work + "\narg=a b\narg=$(touch x); `id` | ;\narg=\narg=\"q\"\n"
                           "fds=0\nend\n");
  EXPECT_FALSE(fs::exists(work + "/x"));
}

// The status is the exit code for Exited and the signal number for Signalled, so it can only be
// read together with the result.
TEST_F(Process, ExitCodesSignalsAndStartFailures) {
  struct Case {
    const char* env;
    const char* value;
    qelsys::WaitResult result;
    int status;
  } cases[] = {
      {"QEL_ARGREC_EXIT", "3", qelsys::WaitResult::Exited, 3},
      {"QEL_ARGREC_SIGNAL", "9", qelsys::WaitResult::Signalled, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    setenv(c.env, c.value, 1);
    pid_t pid = -1;
    ASSERT_EQ(qelsys::startProcess({QELSYS_ARGREC, {}, {}}, &pid), 0);
    int status = -1;
    EXPECT_EQ(qelsys::waitProcess(pid, 10000, &status), c.result);
    EXPECT_EQ(status, c.status);
    unsetenv(c.env);
  }
  pid_t pid = -1;
  // A program or working directory that does not exist, or an empty program name, is reported by
  // startProcess itself, not later as the exit of a child.
  EXPECT_NE(qelsys::startProcess({scratch() + "/no-such-program", {}, {}}, &pid), 0);
  EXPECT_NE(qelsys::startProcess({QELSYS_ARGREC, {}, scratch() + "/no-such-dir"}, &pid), 0);
  EXPECT_NE(qelsys::startProcess({"", {}, {}}, &pid), 0);
}

TEST_F(Process, ATimedOutChildRunsOnAndIsReapedWhenItEnds) {
  setenv("QEL_ARGREC_SLEEP", "2", 1);
  pid_t pid = -1;
  ASSERT_EQ(qelsys::startProcess({QELSYS_ARGREC, {}, {}}, &pid), 0);
  const auto start = std::chrono::steady_clock::now();
  int status = -1;
  EXPECT_EQ(qelsys::waitProcess(pid, 500, &status), qelsys::WaitResult::TimedOut);
  // The child sleeps 2 seconds and the wait allows 500 ms; returning within 1500 ms shows that the
  // time-out ended the wait, not the child.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(kill(pid, 0), 0);  // still running
  // This allows 100 times 50 ms, 5 seconds, for a child that sleeps 2. The test never waits for
  // pid again, so the reaping has to come from the library.
  for (int i = 0; i < 100 && isUnreaped(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(isUnreaped(pid));
  EXPECT_FALSE(isZombie(pid));
}

TEST_F(Process, NotifierFromTheEnvironmentGetsNameAndMessageAsTwoArguments) {
  // The recording program stands in for the notifier, so its record shows exactly what a notifier
  // is given.
  setenv("QEL_NOTIFIER", QELSYS_ARGREC, 1);
  EXPECT_EQ(qelsys::notifierProgram(), QELSYS_ARGREC);
  EXPECT_EQ(qelsys::notifyUser("bob; rm -rf /", "New document [a b]", 10000),
            qelsys::NotifyResult::Sent);
  EXPECT_EQ(readAll(out_), "cwd=" + fs::current_path().string() +
                               "\narg=bob; rm -rf /\narg=New document [a b]\nfds=0\nend\n");
  // A notifier that runs but exits with a code other than 0 gives Failed; one that cannot be
  // started gives NotStarted.
  setenv("QEL_ARGREC_EXIT", "1", 1);
  EXPECT_EQ(qelsys::notifyUser("bob", "m", 10000), qelsys::NotifyResult::Failed);
  setenv("QEL_NOTIFIER", (scratch() + "/none").c_str(), 1);
  EXPECT_EQ(qelsys::notifyUser("bob", "m", 10000), qelsys::NotifyResult::NotStarted);
  unsetenv("QEL_NOTIFIER");
}

// The default notifier: a user without a terminal gets nothing (1); a usage error is 2.
TEST(Notifier, DefaultProgramExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {{{"no-such-user-here", "hello"}, 1}, {{"only-a-name"}, 2}, {{"", "m"}, 2}};
  // An empty user name is a usage error just as a missing message is.
  for (const Case& c : cases) {
    pid_t pid = -1;
    ASSERT_EQ(qelsys::startProcess({QELSYS_NOTIFY, c.args, {}}, &pid), 0);
    int status = -1;
    ASSERT_EQ(qelsys::waitProcess(pid, 10000, &status), qelsys::WaitResult::Exited);
    EXPECT_EQ(status, c.code) << c.args.size();
  }
}

TEST(Library, LoadsFindsAndRefuses) {
  qelsys::Library lib;
  std::string why;
  EXPECT_FALSE(lib.open(scratch() + "/missing.so", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(lib.open("", &why));
  // The bare name is looked up along the loader's own search path, unlike the full path above.
  ASSERT_TRUE(lib.open("libm.so.6", &why)) << why;
  EXPECT_NE(lib.symbol("cos"), nullptr);
  EXPECT_EQ(lib.symbol("no_such_symbol_here"), nullptr);
  lib.close();
  EXPECT_FALSE(lib.isOpen());
}

}  // namespace
