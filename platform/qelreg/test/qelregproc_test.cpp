// Create-or-open across processes: several children race to create the same new keys and
// exactly one of them is told it created each key.
//
// The parent opens no registry connection before it forks (a forked child must not share its
// parent's database handles).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qelreg.h"

using namespace qelreg;

namespace {

constexpr int kChildren = 6;
constexpr int kKeys = 60;

// In the child: waits for the start signal, creates every key and writes one byte per key,
// '1' for created and '0' for opened, to out. Exits 0, or 1 on a failed call.
[[noreturn]] void childRace(const std::string& path, int startFd, int outFd) {
  char go;
  if (::read(startFd, &go, 1) != 0) _exit(3);  // returns 0 when the parent closes the pipe
  Registry reg(path);
  std::string report;
  int status = 0;
  for (int k = 0; k < kKeys; ++k) {
    bool created = false;
    std::string key = std::string(kMachine) + "\\SOFTWARE\\Race\\K" + std::to_string(k);
    if (reg.createKey(key, &created) != kOk) status = 1;
    report.push_back(created ? '1' : '0');
  }
  if (::write(outFd, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
    status = 2;
  _exit(status);
}

TEST(RegistryProcesses, CreateKeyReportsCreatedToExactlyOneProcess) {
  const char* dir = std::getenv("QEL_TEST_TMP");
  const std::string path = std::string(dir ? dir : "/tmp") + "/processes.db";
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> pids;
  std::vector<int> outs;
  for (int i = 0; i < kChildren; ++i) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      ::close(out[0]);
      childRace(path, start[0], out[1]);
    }
    ::close(out[1]);
    pids.push_back(pid);
    outs.push_back(out[0]);
  }
  ::close(start[0]);
  ::close(start[1]);  // all children start at once

  std::vector<int> createdBy(kKeys, 0);
  for (int i = 0; i < kChildren; ++i) {
    std::string report(kKeys, '?');
    size_t got = 0;
    while (got < report.size()) {
      ssize_t n = ::read(outs[i], report.data() + got, report.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(outs[i]);
    int status = 0;
    ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i;
    ASSERT_EQ(got, report.size()) << "child " << i;
    for (int k = 0; k < kKeys; ++k) createdBy[k] += report[k] == '1';
  }
  for (int k = 0; k < kKeys; ++k) EXPECT_EQ(createdBy[k], 1) << "key " << k;

  Registry reg(path);
  std::vector<std::string> subs;
  ASSERT_EQ(reg.subkeys(std::string(kMachine) + "\\SOFTWARE\\Race", &subs), kOk);
  EXPECT_EQ(subs.size(), static_cast<size_t>(kKeys));
}

}  // namespace
