// qelxstestenv.cpp - the shared test set-up (see qelxstestenv.h).
#include "qelxstestenv.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// Brings up one scripted unit and one initialised client library for the whole test program, and
// supplies helpers for unit addresses, files, test data and child processes. The unit must listen
// on its free port before the library is initialised, and tear-down goes the other way round. A
// child started with spawn runs beside the test until waitExit or kill collects it; its output
// files are complete only after that.
extern char** environ;

namespace qelxstest {
namespace {

uint16_t g_port = 0;

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    g_port = qelxsfake::freePort();
    ASSERT_EQ(0, qelxsfake::Unit::instance().start(g_port, kHfu, "Varnok Test"));
    int detail = -1;
    ASSERT_EQ(0, qelxsInitializeD(&detail));
    EXPECT_EQ(0, detail);
  }
  void TearDown() override {
    int detail = 0;
    qelxsTerminateD(&detail);
    qelxsfake::Unit::instance().stop();
  }
};

// Registered while static objects are set up, before the tests run; GoogleTest owns the object and
// deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

}  // namespace

uint16_t unitPort() { return g_port; }
qelxsfake::Unit& unit() { return qelxsfake::Unit::instance(); }

void resetUnit() {
  unit().setFault(qelxsfake::Fault::None);
  unit().setCommandFaults({});
  unit().clearDocs();
  qelxsSetTimeOut(5);
}

SLMID localSlm() { return SLMID{}; }

SLMID slmOf(uint16_t port) {
  SLMID s{};
  s.bytes[0] = 1;
  s.bytes[1] = 127;
  s.bytes[4] = 1;
  s.bytes[5] = (uint8_t)(port >> 8);
  s.bytes[6] = (uint8_t)port;
  return s;
}

std::string scratch(const std::string& name) {
  const char* dir = std::getenv("QEL_TEST_TMP");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The same length and seed give the same bytes again; the unsigned arithmetic wraps by design.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = (char)(x >> 16);
  }
  return s;
}

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& input) {
  static int counter = 0;
  Child c;
  std::string base = scratch("child" + std::to_string(++counter));
  c.out = base + ".out";
  c.err = base + ".err";
  std::string in = base + ".in";
  writeFile(in, input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The names are compared with their "=", so "A=1" replaces "A=2" but leaves "AB=2" alone.
    for (const auto& x : env)
      if (entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) envs.push_back(entry);
  }
  for (const auto& x : env) envs.push_back(x);
  // These pointers refer to the strings in argv and envs, which must not change before posix_spawn
  // returns.
  std::vector<char*> av, ev;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (const auto& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);
  if (posix_spawn(&c.pid, av[0], &fa, nullptr, av.data(), ev.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

// A child ended by a signal gives 128 plus its number, so SIGTERM (15) gives 143. Clearing pid
// makes a second wait return -1 and a later kill do nothing.
int waitExit(Child& c) {
  int status = 0;
  if (c.pid <= 0 || waitpid(c.pid, &status, 0) != c.pid) return -1;
  c.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void kill(Child& c) {
  if (c.pid <= 0) return;
  ::kill(c.pid, SIGTERM);
  waitExit(c);
}

}  // namespace qelxstest
