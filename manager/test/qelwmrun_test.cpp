// The real qelwdocf, offscreen, with its own registry, runtime directory, trace file and port,
// set up as scripts/run does (system cabinet and installed defaults, so AutoStart is 1): the
// device tool's capability query reaches it; a second start ends at once; each of SIGTERM,
// SIGINT, SIGHUP and SIGQUIT ends it through the shutdown path ("Process stopped" in its trace);
// after kill -9 a new start comes up.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelsetup.h"
#include "qelwfiol.h"
#include "qelwmtproc.h"
#include "qelwqfixture.h"
#include "qelwv.h"

namespace {

using namespace std::chrono_literals;
using qelwmtest::count;
using qelwmtest::freePort;
using qelwmtest::scratch;
using qelwmtest::spawn;
using qelwmtest::waitFor;

constexpr const char* kSlmKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
constexpr const char* kManagerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";

class ManagerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QEL_RUNTIME_DIR", (scratch() + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qelsetup::Options opt{scratch() + "/inst", QEL_CABINET_DIR, QEL_DEFAULTS};
    qelsetup::Report report;
    std::string why;
    ASSERT_EQ(qelsetup::run(qelreg::Registry::machine(), opt, &report, &why), 0) << why;
    port_ = freePort();
    ASSERT_EQ(qelreg::Registry::machine().setDword(kSlmKey, "Port", static_cast<uint32_t>(port_)),
              qelreg::kOk);
    trace_ = std::getenv("QEL_TRACE_FILE");
  }
  void TearDown() override {
    for (pid_t p : running_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  pid_t startManager() {
    const pid_t pid = spawn({QELWDOCF}, scratch() + "/qelwdocf.out");
    EXPECT_GT(pid, 0);
    running_.push_back(pid);
    return pid;
  }
  void forget(pid_t pid) { running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end()); }
  // True once the unit answers a capability query (AutoStart started it).
  bool answers(std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const pid_t q = spawn({QELXSDEV, "--port", std::to_string(port_), "--timeout", "5",
                             "capability"},
                            scratch() + "/qelxsdev.out");
      if (q > 0 && waitFor(q, 20s) == 0) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  int port_ = 0;
  std::string trace_;
  std::vector<pid_t> running_;
};

TEST_F(ManagerRunTest, SingleInstanceSignalsAndRestarts) {
  const pid_t first = startManager();
  ASSERT_TRUE(answers()) << "the unit never answered on port " << port_;
  EXPECT_EQ(count(scratch() + "/qelxsdev.out", "unit: Varnok"), 1);

  // A device stores a document into the system folder of the running unit.
  const std::string page = scratch() + "/page.tif";
  { std::ofstream(page) << std::string(70000, 'p'); }
  const pid_t store = spawn({QELXSDEV, "--port", std::to_string(port_), "--timeout", "10",
                             "store", "30000", page},
                            scratch() + "/store.out");
  EXPECT_EQ(waitFor(store, 30s), 0);
  EXPECT_EQ(count(scratch() + "/store.out", "stored as document 1"), 1);
  // ... and lists it.
  const pid_t list = spawn({QELXSDEV, "--port", std::to_string(port_), "--timeout", "10",
                            "documents", "30000"},
                           scratch() + "/list.out");
  EXPECT_EQ(waitFor(list, 30s), 0);
  std::ifstream listed(scratch() + "/list.out");
  std::stringstream listing;
  listing << listed.rdbuf();
  EXPECT_NE(listing.str().find("70000"), std::string::npos) << listing.str();  // its size

  // A second start ends at once and leaves the first running.
  const pid_t second = spawn({QELWDOCF}, scratch() + "/second.out");
  EXPECT_EQ(waitFor(second, 30s), 0);
  EXPECT_TRUE(answers(10s));

  const struct {
    int sig;
    const char* name;
  } ends[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  pid_t current = first;
  for (const auto& e : ends) {
    const int stopped = count(trace_, "Process stopped");
    ASSERT_EQ(::kill(current, e.sig), 0);
    EXPECT_EQ(waitFor(current, 60s), 0) << e.name;
    forget(current);
    EXPECT_EQ(count(trace_, "Process stopped"), stopped + 1) << e.name;
    if (e.sig == SIGTERM) {
      // A crash leaves nothing that stops the next start.
      const pid_t crashed = startManager();
      ASSERT_TRUE(answers()) << "after " << e.name;
      ::kill(crashed, SIGKILL);
      ::waitpid(crashed, nullptr, 0);
      forget(crashed);
    }
    current = startManager();
    ASSERT_TRUE(answers()) << "restart after " << e.name;
  }
  ::kill(current, SIGTERM);
  EXPECT_EQ(waitFor(current, 60s), 0);
  forget(current);
  EXPECT_GE(count(trace_, "Process started"), 6);
}

// End to end: a folder key written with the registry tool, the real server, the device tool:
// a three-page TIFF stored into the file cabinet's folder lands as one file and its
// description, and the system folders hold afterwards what they held before.
TEST_F(ManagerRunTest, AThreePageTiffReachesAFileCabinetFolder) {
  const std::string target = qeldftest::freshDir("inbox");
  {
    QelwfFioList cabinets;  // registered as an operator does with the option sheet
    ASSERT_NE(cabinets.addFio(QELWQ_SO, "file"), 0u);
  }
  qelwqtest::writeFolderKey(4096, target, 0);
  const std::string tiff = scratch() + "/three.tif";
  { std::ofstream(tiff, std::ios::binary) << qelwqtest::threePageTiff(); }
  const pid_t manager = startManager();
  ASSERT_TRUE(answers()) << "the unit never answered on port " << port_;
  qelreg::Registry& reg = qelreg::Registry::machine();
  const char* const folders[] = {"SystemFolder", "ErrorDocumentFolder", "ErrorMessageFolder"};
  auto entries = [&](const char* folder) {
    std::vector<std::string> docs;
    reg.subkeys(std::string(kManagerKey) + "\\" + folder, &docs);
    return docs;
  };
  std::vector<std::vector<std::string>> before;
  for (const char* f : folders) before.push_back(entries(f));
  const pid_t store = spawn({QELXSDEV, "--port", std::to_string(port_), "--timeout", "10",
                             "store", "4096", tiff, "--format", "tif", "--comment", "scan"},
                            scratch() + "/store4096.out");
  EXPECT_EQ(waitFor(store, 30s), 0);
  EXPECT_EQ(count(scratch() + "/store4096.out", "stored as document"), 1);
  // The delivery runs after the ACK: wait for its file.
  for (int i = 0; i < 100 && !std::filesystem::exists(target + "1.DSC"); ++i)
    std::this_thread::sleep_for(100ms);
  int pages = 0;
  ASSERT_EQ(qelwvGetPageNum((target + "00000001.TIF").c_str(), &pages), 0);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(count(target + "1.DSC", "DocBlockNum=3"), 1);
  EXPECT_EQ(count(target + "1.DSC", "DocComment=scan"), 1);
  // The transit copy goes once the destination has the document.
  for (int i = 0; i < 50 && entries(folders[0]) != before[0]; ++i)
    std::this_thread::sleep_for(100ms);
  for (size_t i = 0; i < std::size(folders); ++i)
    EXPECT_EQ(entries(folders[i]), before[i]) << folders[i];
  ::kill(manager, SIGTERM);
  EXPECT_EQ(waitFor(manager, 60s), 0);
  forget(manager);
}

}  // namespace
