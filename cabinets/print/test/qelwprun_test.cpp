// qelwprun_test.cpp - end to end: the real document manager (offscreen, its own registry,
// runtime directory and port) with the print cabinet registered and a printer folder on the
// private scheduler's queue "qeltest" (the CTest fixture qelwp_cupsd); the device tool stores a
// three-page TIFF into that folder, and one job of three pages named "Quarrix Varnok" reaches
// the queue, while the system folders are left as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poppler-document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qeldftest.h"
#include "qelreg.h"
#include "qelsetup.h"
#include "qelwfiol.h"
#include "qelwplst.h"
#include "qelwqfixture.h"

// Prepares everything through the registry first (setup, port, cabinet, printer folder, temporary
// directory) and only then starts the manager as a child process. The device tool is run again and
// again until the manager answers, and once more to store the TIFF. The result is read from the
// files the print queue leaves in its jobs directory, compared with a count taken beforehand.
// Waiting is done by polling with a limit, so a step that hangs becomes a failure. Children see
// the test's settings because the environment is changed before they are started and handed to
// them.
extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Holds the Port value that the manager and the device tool must agree on.
constexpr const char* kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
constexpr const char* kManagerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";

std::string scratch() { return qeldftest::scratch(); }

// Starts args[0] as a path, without a search of PATH, and returns the child's pid or -1. The argv
// pointers refer to the strings in args, which outlive the call.
pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Appending keeps the output of earlier tries, because the readiness loop starts the tool with
  // the same file each time.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the open above: descriptor 2 becomes a copy of what descriptor 1 is at that
  // moment, so errors land in the same file.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  // posix_spawn returns its error directly and may leave pid undefined on failure, hence the reset
  // to -1.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Polls every 50 ms until the child ends or the limit passes. A child that is too slow is killed
// and then reaped, so it does not linger after the test.
int waitFor(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // A death by signal is reported as 128 plus the signal number: SIGTERM, 15, gives 143 and so
      // cannot pass for exit code 0.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Lies outside the range 0 to 255 of real exit codes, so a timeout can be told apart.
  return -1;
}

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves port 0, which asks the system to pick an unused port; getsockname
  // then tells which one it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// A file that cannot be opened gives an empty string, not an error.
std::string text(const std::string& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Adds 1 for each name ending in .args and 0 for others, so the .pdf files beside them do not
// count.
size_t jobCount(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".args";
  return n;
}

}  // namespace

TEST(PrintEndToEnd, ADocumentStoredIntoAPrinterFolderReachesTheQueueAsOneJob) {
  const char* fixture = std::getenv("QELWP_CUPS_DIR");
  ASSERT_NE(fixture, nullptr);
  const std::string cups = fixture;
  // The content of the skip file is shown as the reason for skipping.
  if (fs::exists(cups + "/skip")) GTEST_SKIP() << text(cups + "/skip");
  std::string server = text(cups + "/server");
  // Removes line ends at the tail. If there is nothing else, find_last_not_of returns npos, npos +
  // 1 wraps to 0 and the whole string is erased.
  server.erase(server.find_last_not_of("\n") + 1);
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  ::setenv("QEL_RUNTIME_DIR", (scratch() + "/run").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qelreg::Registry& reg = qelreg::Registry::machine();
  qelsetup::Options opt{scratch() + "/inst", QEL_CABINET_DIR, QEL_DEFAULTS};
  qelsetup::Report report;
  std::string why;
  ASSERT_EQ(qelsetup::run(reg, opt, &report, &why), 0) << why;
  const int port = freePort();
  // Has to be stored before the manager starts; the same number is given to the tool on its
  // command line.
  ASSERT_EQ(reg.setDword(kSlmKey, "Port", static_cast<uint32_t>(port)), qelreg::kOk);
  {
    // The block ends the list's life before the manager process starts and reads the registration
    // for itself.
    QelwfFioList cabinets;  // registered as an operator does with the option sheet
    ASSERT_NE(cabinets.addFio(QELWP_SO, "print"), 0u);
  }
  {
    QelwpFolderList list;
    list.initList();
    auto r = std::make_unique<QelwpFolderInfo>(6100);
    r->PrinterName = "qeltest";
    r->setSettings(qelprt::makeDevMode("qeltest"));
    r->AutoPaperSize = 1;
    ASSERT_TRUE(list.addFolder(std::move(r)));
  }
  const std::string temp = qeldftest::freshDir("printtemp");
  ASSERT_EQ(reg.setString(std::string(kManagerKey) + "\\PrintCabinet", "TempDirectory", temp),
            qelreg::kOk);
  const std::string tiff = scratch() + "/three.tif";
  { std::ofstream(tiff, std::ios::binary) << qelwqtest::threePageTiff(); }
  const std::string jobs = cups + "/jobs";
  // The jobs directory may already hold jobs of other tests on this queue, so only the increase is
  // judged.
  const size_t before = jobCount(jobs);

  const pid_t manager = spawn({QELWDOCF}, scratch() + "/qelwdocf.out");
  ASSERT_GT(manager, 0);
  bool up = false;
  for (int i = 0; i < 120 && !up; ++i) {
    const pid_t q = spawn({QELXSDEV, "--port", std::to_string(port), "--timeout", "5",
                           "capability"}, scratch() + "/qelxsdev.out");
    // q is tested first because -1 has a special meaning: waitpid would reap any child, the
    // manager included, and kill would signal every process it may reach.
    up = q > 0 && waitFor(q, 20s) == 0;
    if (!up) std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(up) << "the unit never answered on port " << port;
  const pid_t store = spawn({QELXSDEV, "--port", std::to_string(port), "--timeout", "10",
                             "store", "6100", tiff, "--format", "tif", "--comment", "print me"},
                            scratch() + "/store.out");
  EXPECT_EQ(waitFor(store, 30s), 0);
  EXPECT_NE(text(scratch() + "/store.out").find("stored as document"), std::string::npos);
  // The delivery runs after the ACK; the job follows it.
  for (int i = 0; i < 200 && jobCount(jobs) < before + 1; ++i) std::this_thread::sleep_for(100ms);
  // Polled for up to 200 * 100 ms = 20 s. Exactly one more is required: three pages must not
  // become three jobs.
  ASSERT_EQ(jobCount(jobs), before + 1);
  std::string newest;
  int newestNumber = -1;
  for (const auto& e : fs::directory_iterator(jobs)) {
    if (e.path().extension() != ".args") continue;
    // Compares the names as numbers, since directory order is not defined and as text "9" would
    // sort after "10".
    const int n = std::stoi(e.path().stem().string());
    if (n > newestNumber) newestNumber = n, newest = e.path().stem().string();
  }
  EXPECT_NE(text(jobs + "/" + newest + ".args").find("Quarrix Varnok"), std::string::npos);
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_file(jobs + "/" + newest + ".pdf"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pages(), 3);
  // 30000, 30001 and 30002 hold nothing once the transit copy is gone.
  auto entries = [&](const char* folder) {
    std::vector<std::string> docs;
    reg.subkeys(std::string(kManagerKey) + "\\" + folder, &docs);
    return docs;
  };
  for (int i = 0; i < 50 && !entries("SystemFolder").empty(); ++i) std::this_thread::sleep_for(100ms);
  for (const char* f : {"SystemFolder", "ErrorDocumentFolder", "ErrorMessageFolder"}) {
    EXPECT_TRUE(entries(f).empty()) << f;
  }
  EXPECT_TRUE(fs::is_empty(temp));
  ::kill(manager, SIGTERM);
  // The manager must end by itself with code 0 on SIGTERM; being killed by the signal would give
  // 143.
  EXPECT_EQ(waitFor(manager, 60s), 0);
}
