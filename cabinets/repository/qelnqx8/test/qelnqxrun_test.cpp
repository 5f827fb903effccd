// End to end: the real document manager, offscreen, with the test build of the version-8
// repository cabinet registered (its logon answered from a fixture the test hands over), the
// device tool storing into a repository folder, and the repository checked with its tool: the
// document item is filed with its MIME-typed parts and values; a repository refusal parks it
// after the device's ACK, with the cabinet's text in the error record and the operation log;
// with both repository cabinets registered neither opens, and the operation log says why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qeldftest.h"
#include "qelncfld.h"
#include "qelncone.h"
#include "qelnctxt.h"
#include "qelnqxtxt.h"
#include "qelreg.h"
#include "qelrepo.h"
#include "qelsetup.h"
#include "qelwfiol.h"
#include "qelwqfixture.h"

// Drives a document manager as a child process from outside, through its device port, its files
// and its log. SetUp prepares what the child reads when it starts: environment, registry, seeded
// repository, folder 5000 and a free port. start() then writes the logon fixture, spawns the
// manager and polls until it answers; stop() demands an orderly exit, and TearDown kills whatever
// a failed test left running. Tool output goes to files under the scratch directory, one per kind
// of tool, so these commands run one after another. The last test needs no manager and loads the
// release cabinet directly.
extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
constexpr char kServer[] = "LIB8";
constexpr char kPassword[] = "e2e8-Secret9";

// QEL_TEST_TMP must be set, since a std::string cannot be built from the null pointer getenv gives
// otherwise.
std::string scratch() { return std::getenv("QEL_TEST_TMP"); }

// A file that does not exist yet reads as empty text, so a poll may start before its writer does.
std::string readAll(const std::string& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Starts args[0] without a PATH search, so it must be a path, and returns the pid or -1. The
// output file is truncated each time and so holds one run only.
pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which outlive the call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open action: descriptor 2 becomes a copy of 1, which by then is the file, so
  // errors land in the same text.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Gives the exit code, or 128 plus the signal number (SIGKILL, 9, gives 137). At the limit the
// child is killed and reaped and the result is -1, so the pid is spent on every return after a
// successful wait or a timeout.
int waitFor(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Binding with port 0 lets the kernel choose a port, and getsockname reads the choice back. The
// socket is closed before the return so that the manager can bind the port itself.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

class Qx8CabinetRun : public ::testing::Test {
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
    {
      QelwfFioList cabinets;  // registered as an operator does with the option sheet
      ASSERT_NE(cabinets.addFio(QELNQX8T_SO, "repository"), 0u);
    }
    qelrepo::Repository& repo = qelrepo::Repository::process();
    // The static runs the seed once per process although SetUp runs for each test, because the
    // repository is process-wide; later tests only see the stored result.
    static const bool seeded = repo.seed(std::string("qelrepo-seed 1\nserver \"") + kServer +
                          "\"\nuser \"op\" password \"" + kPassword +
                          "\" iterations 1000\n"
                          "attribute 1 \"Owner\" vstring length 40\n"
                          "attribute 2 \"DocNo\" long\n"
                          "attribute 3 \"Name\" vstring length 40\n"
                          "attribute 4 \"Note\" vstring length 40\n"
                          "itemtype 100 \"Docs\" part \"KQRBASE\"\nattr \"Owner\"\n"
                          "attr \"DocNo\"\nattr \"Note\" required\n"
                          "itemtype 101 \"Binder\" part \"KQRBASE\"\nattr \"Name\"\n")
                    .ok();
    ASSERT_TRUE(seeded);
    int64_t session = 0;
    int warning = 0;
    ASSERT_TRUE(repo.logon(kServer, "op", kPassword, 8, &session, &warning).ok());
    qelrepo::ItemInfo folder;
    // 101 is the seed's "Binder" item type and 3 its "Name" attribute. Each test gets a folder
    // item of its own.
    ASSERT_TRUE(repo.createItem(session, 101, qelrepo::kFolder, {{3, "inbox"}}, &folder).ok());
    repo.logoff(session);
    folderItem_ = folder.itemId;
    folderPid_ = folder.pid;
    QelncFolderInfo f = qelnc::newFolder(5000, QelncOptions{});
    f.folderName = "Repository inbox";
    // The item id ties folder 5000 to the repository folder just made; the first test looks there
    // for the filed document.
    f.fldQxItemId = folderItem_;
    f.fldQxItemPid = folderPid_;
    f.fldQxClassName = "Binder";
    f.docQxClassName = "Docs";
    f.attrExtCount = 0;
    // Each entry is input attribute, repository attribute, default. The third has no input
    // attribute, so "Note", which the seed marks as required, gets its value from the default
    // alone.
    f.mappings = {{"owner", "Owner", ""}, {"documentID", "DocNo", ""}, {"", "Note", "from e2e"}};
    // The key goes under kServer because the fixture logon makes that name LastServer, whose
    // folders the cabinet loads.
    ASSERT_EQ(qelnc::writeFolderKey(kServer, f), 0);
    // An empty directory of its own lets tempFiles() count exactly what the manager leaves behind.
    temp_ = qeldftest::freshDir("cabinet-temp");
    ASSERT_EQ(qelreg::Registry::machine().setString(kQelncCabinetKey, "TempDirectory", temp_),
              qelreg::kOk);
    tiff_ = scratch() + "/three.tif";
    // The unnamed stream is destroyed at the end of the statement, so the file is complete before
    // a tool opens it.
    std::ofstream(tiff_, std::ios::binary) << qelwqtest::threePageTiff();
    trace_ = std::getenv("QEL_TRACE_FILE");
  }

  void TearDown() override {
    // True only when a test ended before stop(), which resets manager_ to -1.
    if (manager_ > 0) {
      ::kill(manager_, SIGKILL);
      ::waitpid(manager_, nullptr, 0);
    }
  }

  // Starts the manager with the logon fixture (none: no file handed over).
  void start(const std::string& fixture) {
    if (fixture.empty()) {
      ::unsetenv("QELNQX_LOGON_FIXTURE");
    } else {
      const std::string path = scratch() + "/logon.fixture";
      // The file must be written and the variable set before the spawn, because the child gets its
      // environment at that moment.
      std::ofstream(path) << fixture;
      ::setenv("QELNQX_LOGON_FIXTURE", path.c_str(), 1);
    }
    manager_ = spawn({QELWDOCF}, scratch() + "/qelwdocf.out");
    ASSERT_GT(manager_, 0);
    ASSERT_TRUE(answers()) << "the unit never answered on port " << port_;
  }

  void stop() {
    ::kill(manager_, SIGTERM);
    // A manager that merely died of SIGTERM would give 128 + 15 = 143 and fail here; it has to
    // handle the signal and exit with 0.
    EXPECT_EQ(waitFor(manager_, 60s), 0);
    // Cleared even after a timeout, as waitFor has then already reaped the process and TearDown
    // must not signal that pid again.
    manager_ = -1;
  }

  // Probes with the harmless "capability" command until one exits with 0. The 60 seconds are
  // checked only between probes, so a last probe may run past them.
  bool answers() {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      const pid_t q = spawn({QELXSDEV, "--port", std::to_string(port_), "--timeout", "5",
                             "capability"},
                            scratch() + "/cap.out");
      // The q > 0 test keeps a failed spawn's -1 away from waitpid, which takes -1 to mean any
      // child.
      if (q > 0 && waitFor(q, 20s) == 0) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  // The device tool's output of one command.
  std::string device(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QELXSDEV, "--port", std::to_string(port_), "--timeout", "10"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = scratch() + "/device.out";
    const pid_t p = spawn(all, out);
    // A nonzero exit is recorded without ending the call, so the caller still gets the output for
    // its own messages.
    EXPECT_EQ(waitFor(p, 30s), 0) << args[0];
    return readAll(out);
  }

  std::string repoTool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QELREPO_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = scratch() + "/repo.out";
    const pid_t p = spawn(all, out);
    EXPECT_EQ(waitFor(p, 30s), 0);
    return readAll(out);
  }

  // Waits until text appears in what fetch gives; the last text fetched.
  template <class Fetch>
  std::string waitUntil(Fetch&& fetch, const std::string& text) {
    std::string got;
    // The sleeps alone add up to 10 seconds, and the time of each fetch comes on top. Running out
    // is not an error here: callers must search the returned text again.
    for (int i = 0; i < 100; ++i) {
      got = fetch();
      if (got.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    return got;
  }

  // The fault goes in as "<call> <nth> <code>": "setMembers 0 7001" becomes the line
  // "fault=setMembers 0 7001", which the test logon provider splits into the hook's op, nth and
  // code.
  std::string fixture(const std::string& fault = "") {
    std::string f = std::string("server=") + kServer + "\nuser=op\npassword=" + kPassword + "\n";
    if (!fault.empty()) f += "fault=" + fault + "\n";
    return f;
  }

  int port_ = 0;
  pid_t manager_ = -1;
  // Counts the direct entries of the cabinet's temporary directory, without descending into
  // subdirectories.
  size_t tempFiles() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp_)) ++n;
    return n;
  }

  std::string folderItem_, folderPid_, tiff_, trace_, temp_;
};

TEST_F(Qx8CabinetRun, StoredDocumentIsFiledAndARefusalIsParked) {
  start(fixture());
  EXPECT_NE(device({"folders"}).find("Repository inbox"), std::string::npos);
  const std::string stored =
      device({"store", "5000", tiff_, "--format", "tif", "--owner", "scanner7"});
  EXPECT_NE(stored.find("stored as document"), std::string::npos) << stored;
  // The delivery runs after the ACK: wait for the folder's member.
  const std::string shown = waitUntil([&] { return repoTool({"show", kServer, folderItem_}); },
                                      "member ");
  ASSERT_NE(shown.find("member "), std::string::npos) << shown;
  // "member " is 7 characters long, so the item id starts 7 past the match; the next 14 characters
  // are taken as the id.
  const std::string doc = shown.substr(shown.find("member ") + 7, 14);
  const std::string docShown = repoTool({"show", kServer, doc});
  // The value comes from --owner on the store command, through the "owner" to "Owner" mapping.
  EXPECT_NE(docShown.find("value Owner \"scanner7\""), std::string::npos) << docShown;
  EXPECT_NE(docShown.find("value Note \"from e2e\""), std::string::npos) << docShown;
  EXPECT_NE(docShown.find("mime 1 type KQRBASE"), std::string::npos) << docShown;   // image/tiff
  // 65536 is 0x10000, the folder record's default thumbnailPartBase.
  EXPECT_NE(docShown.find("part 65536 class 0 mime 3"), std::string::npos) << docShown;  // jpeg
  stop();
  // Read after stop(), so that the shutdown's log lines are searched for the password too.
  EXPECT_EQ(readAll(trace_).find(kPassword), std::string::npos);
  EXPECT_EQ(tempFiles(), 0u);

  // Every filing refused: the device still gets its ACK, the document is parked.
  start(fixture("setMembers 0 7001"));
  const std::string parked = device({"store", "5000", tiff_, "--format", "tif"});
  EXPECT_NE(parked.find("stored as document"), std::string::npos) << parked;
  // Taken from the cabinet's text table, so the checks follow a change of wording.
  const std::string text2002 = qelnc::text(195);
  const std::string records =
      waitUntil([&] { return device({"documents", "30002"}); }, text2002);
  EXPECT_NE(records.find(text2002), std::string::npos) << records;
  // The parked document itself is listed in 30001, while its error record was found through 30002.
  EXPECT_NE(device({"documents", "30001"}).find("1 documents in folder 30001"), std::string::npos);
  EXPECT_NE(readAll(trace_).find(text2002), std::string::npos);
  // All or nothing: the document the refused filing made is gone again; the first one stays.
  const std::string items = repoTool({"items", kServer});
  size_t documents = 0;
  // Each search resumes one character past the last match, so every occurrence is counted once.
  for (size_t p = items.find(" document "); p != std::string::npos; p = items.find(" document ", p + 1))
    ++documents;
  EXPECT_EQ(documents, 1u) << items;
  stop();
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(Qx8CabinetRun, BothRepositoryCabinetsRegisteredNeitherOpens) {
  {
    // Adds the version-7 cabinet to the version-8 one SetUp has already registered, before the
    // manager starts.
    QelwfFioList cabinets;
    ASSERT_NE(cabinets.addFio(QELNCAB_SO, "repository, version 7"), 0u);
  }
  start(fixture());
  const std::string why = qelnc::text(QELNC_IDS_OTHER_CABINET);
  const std::string trace = waitUntil([&] { return readAll(trace_); }, why);
  const size_t first = trace.find(why);
  ASSERT_NE(first, std::string::npos) << trace;
  // Starting at first + 1 skips the message already found, so this needs a second copy of it.
  EXPECT_NE(trace.find(why, first + 1), std::string::npos);  // each cabinet says so
  // rfind searches backwards from the first message, so the tag has to stand at or before it; a
  // later one does not count.
  EXPECT_NE(trace.rfind("L100", first), std::string::npos);
  // The manager still has to answer the command; only the repository folder is absent from its
  // list.
  EXPECT_EQ(device({"folders"}).find("Repository inbox"), std::string::npos);
  stop();
}

// The release cabinet exports the cabinet interface but copy and move, and nothing else: no
// test seam, no frame or helper symbol.
TEST(Qx8CabinetExports, ReleaseCabinetExportsExactlyTheInterface) {
  QelwfFioList cabinets;
  const uint32_t id = cabinets.addFio(QELNQX8_SO, "repository");
  ASSERT_NE(id, 0u);
  qeldftest::expectExactExports(cabinets.findFio(id)->entries, QELNQX8_SO,
                                {QELDF_SLOT_COPY_DOC, QELDF_SLOT_MOVE_DOC});
  EXPECT_EQ(cabinets.findFio(id)->entries.qelDfGetModuleID(), QELDF_MODULE_REPOSITORY);
  // With no buffer the call returns the size needed, including the terminating null: a title of 10
  // bytes gives 11.
  EXPECT_EQ(cabinets.findFio(id)->entries.qelDfGetModuleTitle(nullptr, 0),
            static_cast<int>(qelnqx::text(QELNQX_IDS_TITLE).size()) + 1);
}

}  // namespace
