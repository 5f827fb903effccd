// The worker and the main window against the real qelwdocf (offscreen, its own registry,
// runtime directory and port, set up as scripts/run does) with two test cabinets: "Inbox"
// (folder 5), which fails while its directory is missing and takes documents once it is there,
// and "Archive" (folder 7), which fails the last store of every document. A failed delivery is
// listed and parsed; retries give their results per record and leave neither record nor
// document behind; a cancel from the first result is exact; destination 0 fails the copy; an
// error document named by two records stays until both are gone; after a restart of the
// manager with another handle, the stale one is renewed. Last, the whole chain in the window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelsetup.h"
#include "qeluishot.h"
#include "qelwfiol.h"
#include "qelwuapp.h"
#include "qelwueir.h"
#include "qelwumnw.h"
#include "qelwuopt.h"
#include "qelwusink.h"
#include "qelwuwrk.h"
#include "qelxsfake.h"
#include "qelxslm.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace qelwu;
using qelwutest::Recorder;

constexpr const char* kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
constexpr const char* kManagerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";

std::string scratch() { return std::getenv("QEL_TEST_TMP"); }

pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class MonitorRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QEL_RUNTIME_DIR", (scratch() + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void SetUp() override {
    inbox_ = scratch() + "/inbox-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(inbox_);
    ::setenv("QELWF_TCAB_DIR", inbox_.c_str(), 1);  // missing: the Inbox fails its stores
    qelsetup::Options opt{scratch() + "/inst", QEL_CABINET_DIR, QEL_DEFAULTS};
    qelsetup::Report report;
    std::string why;
    ASSERT_EQ(qelsetup::run(reg(), opt, &report, &why), 0) << why;
    static bool registered = false;  // the registry lasts for the whole program
    if (!registered) {
      QelwfFioList cabinets;  // registered as an operator does with the option sheet
      ASSERT_NE(cabinets.addFio(TCAB_ACCEPT, "inbox"), 0u);
      ASSERT_NE(cabinets.addFio(TCAB_FAILLAST, "archive"), 0u);
      registered = true;
    }
    port_ = qelxsfake::freePort();
    ASSERT_EQ(reg().setDword(kSlmKey, "Port", port_), qelreg::kOk);
    ASSERT_EQ(reg().setDword(kManagerKey, "PreferedFUHandle", 1), qelreg::kOk);
    int detail = 0;
    ASSERT_EQ(qelxsInitializeD(&detail), 0);
    qelxsSetTimeOut(10);
    startManager();
    worker_ = std::make_unique<Worker>(reg());
    worker_->start();
    worker_->renewServer(ServerInfo{}, &rec_);
    ASSERT_EQ(rec_.wait(kRenewServer).rc, 0);
    // What an earlier case left in the system folders (the registry lasts for the program).
    for (uint32_t folder : {kErrorMessageFolder, kErrorDocumentFolder})
      for (int doc : folderDocs(folder)) {
        const QelxsDeleteRequest del{static_cast<int32_t>(folder), doc};
        qelxsDeleteDoc(SLMID{}, worker_->server().hFU, "", "", &del, &detail);
      }
    ASSERT_TRUE(folderDocs(kErrorMessageFolder).empty());
  }
  void TearDown() override {
    worker_.reset();
    stopManager();
    int detail = 0;
    qelxsTerminateD(&detail);
  }
  static qelreg::Registry& reg() { return qelreg::Registry::machine(); }

  void startManager() {
    manager_ = spawn({QELWDOCF}, scratch() + "/qelwdocf.out");
    ASSERT_GT(manager_, 0);
    ASSERT_TRUE(eventually(
        [] {
          QelxsCapability* cap = nullptr;
          int d = 0;
          const int rc = qelxsGetFUCapabilityD(nullptr, SLMID{}, QELXS_FU_DOC_STORAGE, 0, &cap, &d);
          qelxsFreeBuffer(cap);
          return rc == 0;
        },
        60s))
        << "the unit never answered";
  }
  void stopManager() {
    if (manager_ <= 0) return;
    ::kill(manager_, SIGTERM);
    for (int i = 0; i < 600; ++i) {
      if (::waitpid(manager_, nullptr, WNOHANG) == manager_) {
        manager_ = -1;
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
    ::kill(manager_, SIGKILL);
    ::waitpid(manager_, nullptr, 0);
    manager_ = -1;
  }

  // Stores a one-block document into folder; returns its number in 30000.
  int store(int folder, const std::string& data) {
    const QelxsStoreBlock block{1000, nullptr, data.data(), data.size()};
    const QelxsStoreData blocks{1, &block, 0};
    const QelxsDataSource source{QELXS_SOURCE_DATA, 0, SLMID{}, 0, &blocks};
    const int32_t mode = 1;
    const QelxsStoreRequest req{folder, &source, nullptr, &mode, "owner", "scan"};
    int id = 0, detail = 0;
    EXPECT_EQ(qelxsStoreDoc(SLMID{}, worker_->server().hFU, nullptr, nullptr, &req, &id, &detail), 0)
        << detail;
    return id;
  }
  std::vector<DocInfo> listed() {
    worker_->errorList(&rec_);
    EXPECT_EQ(rec_.wait(kErrorList).rc, 0);
    auto records = worker_->errorRecords();
    std::sort(records.begin(), records.end(),
              [](const DocInfo& a, const DocInfo& b) { return a.recordId < b.recordId; });
    return records;
  }
  // Waits until the error list holds n complete records. A record is stored first and gets its
  // error line a moment later, so one listed in between names no destination yet.
  std::vector<DocInfo> listedWhen(size_t n) {
    std::vector<DocInfo> records;
    eventually([&] {
      records = listed();
      return records.size() == n &&
             std::all_of(records.begin(), records.end(),
                         [](const DocInfo& d) { return !d.message.empty(); });
    });
    return records;
  }
  std::vector<int> folderDocs(int folder) {
    QelxsDocList* list = nullptr;
    int detail = 0;
    const ServerInfo s = worker_->server();
    std::vector<int> out;
    if (qelxsListFolderDoc(s.SlmId, s.hFU, nullptr, nullptr, folder, &list, &detail) == 0)
      for (int i = 0; i < list->count; ++i) out.push_back(list->entries[i].documentId);
    qelxsFreeBuffer(list);
    return out;
  }
  size_t delivered() {
    size_t n = 0;
    if (!std::filesystem::exists(inbox_)) return 0;
    for (const auto& e : std::filesystem::directory_iterator(inbox_))
      if (e.path().extension() == ".desc") ++n;
    return n;
  }
  std::vector<int> retry(const std::vector<DocInfo>& records) {
    Recorder r;
    worker_->retry(records, &r);
    EXPECT_EQ(r.wait(kRetryRequest).rc, 0);
    return r.results();
  }

  std::string inbox_;
  uint32_t port_ = 0;
  pid_t manager_ = -1;
  Recorder rec_;
  std::unique_ptr<Worker> worker_;
};

TEST_F(MonitorRunTest, AFailedDeliveryIsListedAndARetryDeliversItOnce) {
  const int staged = store(5, "first document");
  auto records = listedWhen(1);
  ASSERT_EQ(records.size(), 1u);
  const DocInfo& d = records[0];
  EXPECT_EQ(d.destinationFolderId, 5u);
  EXPECT_EQ(d.documentNumber, static_cast<uint32_t>(staged));
  EXPECT_EQ(folderDocs(kErrorDocumentFolder), std::vector<int>{static_cast<int>(d.errorDocumentId)});
  EXPECT_EQ(dateKey(d.dateTime) / 1000000, dateKey(d.recordCreated) / 1000000) << d.dateTime;
  EXPECT_FALSE(d.message.empty());

  std::filesystem::create_directories(inbox_);  // the destination is repaired
  EXPECT_EQ(retry(records), std::vector<int>{kDone});
  EXPECT_TRUE(folderDocs(kErrorMessageFolder).empty());
  EXPECT_TRUE(folderDocs(kErrorDocumentFolder).empty());
  EXPECT_EQ(delivered(), 1u);
  EXPECT_TRUE(listed().empty());
}

TEST_F(MonitorRunTest, ResultsPerRecordCancelAndDestinationZero) {
  store(5, "one");
  store(7, "two");  // Archive: fails whatever happens
  store(5, "three");
  auto records = listedWhen(3);
  ASSERT_EQ(records.size(), 3u);
  ASSERT_EQ(records[1].destinationFolderId, 7u);
  std::filesystem::create_directories(inbox_);
  EXPECT_EQ(retry(records), (std::vector<int>{kDone, kCopyFailed, kDone}));
  records = listed();
  ASSERT_EQ(records.size(), 1u);  // the failed one stays in both folders
  EXPECT_EQ(folderDocs(kErrorDocumentFolder).size(), 1u);
  EXPECT_EQ(delivered(), 2u);

  // Destination 0 (a record of the start-up form names none): the copy fails.
  records[0].destinationFolderId = 0;
  EXPECT_EQ(retry(records), std::vector<int>{kCopyFailed});
  Recorder del;
  worker_->remove(records, &del);
  EXPECT_EQ(del.wait(kDeleteRequest).rc, 0);
  EXPECT_EQ(del.results(), std::vector<int>{kDone});
  EXPECT_TRUE(folderDocs(kErrorDocumentFolder).empty());

  // A cancel from the first result's callback: 6, then 5 for the four others, every run.
  std::filesystem::remove_all(inbox_);
  for (int i = 0; i < 5; ++i) store(5, "doc " + std::to_string(i));
  records = listedWhen(5);
  ASSERT_EQ(records.size(), 5u);
  std::filesystem::create_directories(inbox_);
  Recorder r;
  r.onResult = [this](const WorkResult& w) {
    if (w.result == kDone) worker_->requestCancel();
  };
  worker_->retry(records, &r);
  r.wait(kRetryRequest);
  EXPECT_EQ(r.results(), (std::vector<int>{kDone, kCancelled, kCancelled, kCancelled, kCancelled}));
  EXPECT_EQ(listed().size(), 4u);
}

TEST_F(MonitorRunTest, AnErrorDocumentOfTwoRecordsStaysUntilBothAreGone) {
  store(5, "shared");
  auto records = listedWhen(1);
  ASSERT_EQ(records.size(), 1u);
  // A second record naming the same document, as a second failed destination would.
  const std::string line = "20261219041500\t\t\t\t\t5\t1\t" +
                           std::to_string(records[0].errorDocumentId) + "\tsecond";
  const QelxsDataSource none{QELXS_SOURCE_NONE, 0, SLMID{}, 0, nullptr};
  const int32_t mode = 1;
  const QelxsStoreRequest req{static_cast<int32_t>(kErrorMessageFolder), &none, nullptr, &mode,
                              "", line.c_str()};
  int id = 0, detail = 0;
  ASSERT_EQ(qelxsStoreDoc(SLMID{}, worker_->server().hFU, nullptr, nullptr, &req, &id, &detail), 0);
  records = listed();
  ASSERT_EQ(records.size(), 2u);
  Recorder first;
  worker_->remove({records[0]}, &first);
  first.wait(kDeleteRequest);
  EXPECT_EQ(first.results(), std::vector<int>{kDone});
  EXPECT_EQ(folderDocs(kErrorDocumentFolder).size(), 1u);  // still named by the second
  Recorder second;
  worker_->remove({records[1]}, &second);
  second.wait(kDeleteRequest);
  EXPECT_EQ(second.results(), std::vector<int>{kDone});
  EXPECT_TRUE(folderDocs(kErrorDocumentFolder).empty());
}

TEST_F(MonitorRunTest, AfterARestartWithAnotherHandleTheStaleOneIsRenewed) {
  store(5, "before the restart");
  ASSERT_EQ(listedWhen(1).size(), 1u);
  const int oldHandle = worker_->server().hFU;
  stopManager();
  ASSERT_EQ(reg().setDword(kManagerKey, "PreferedFUHandle", 4242), qelreg::kOk);
  startManager();
  EXPECT_EQ(worker_->server().hFU, oldHandle);
  auto records = listed();  // 10000/1, a capability query, the list again
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(worker_->server().hFU, 4242);
  std::filesystem::create_directories(inbox_);
  EXPECT_EQ(retry(records), std::vector<int>{kDone});
  EXPECT_EQ(delivered(), 1u);
}

// The whole chain in the window: a store fails its delivery, the utility lists it, a retry
// after the destination is repaired delivers it once.
TEST_F(MonitorRunTest, TheWindowRetriesAFailedDeliveryOnce) {
  int argc = 1;
  char name[] = "qelwurun_test";
  char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  worker_.reset();
  Worker worker(reg());
  worker.start();
  App app(reg(), worker);
  Frame frame(app, worker);
  frame.ask = [](const QString&) { return true; };
  std::vector<std::string> told;
  frame.tell = [&](const QString& t) { told.push_back(t.toStdString()); };
  app.applySetup(Options{}, &frame);
  frame.show();
  auto pump = [&](const std::function<bool()>& cond, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond() && std::chrono::steady_clock::now() < end) {
      QApplication::processEvents();
      std::this_thread::sleep_for(20ms);
    }
    return cond();
  };
  ASSERT_TRUE(pump([&] { return worker.server().running == 1; }));
  pump([] { return false; }, 1s);
  const QelxsStoreBlock block{1000, nullptr, "chain", 5};
  const QelxsStoreData blocks{1, &block, 0};
  const QelxsDataSource source{QELXS_SOURCE_DATA, 0, SLMID{}, 0, &blocks};
  const int32_t mode = 1;
  const QelxsStoreRequest req{5, &source, nullptr, &mode, "owner", "scan"};
  int id = 0, detail = 0;
  ASSERT_EQ(qelxsStoreDoc(SLMID{}, worker.server().hFU, nullptr, nullptr, &req, &id, &detail), 0);

  frame.onMonitor();  // lists at once, then on the timer
  QTreeWidget* errors = frame.errorList();
  // Listed again until the record has its error line (it names the destination).
  auto complete = [&] {
    return errors->topLevelItemCount() == 1 && errors->topLevelItem(0)->text(1) == "5";
  };
  ASSERT_TRUE(pump([&] {
    if (!complete() && !worker.busy()) worker.errorList(&frame);
    return complete();
  }));
  qelui::shot(&frame, "chain-listed");
  frame.onMonitor();  // monitoring off
  std::filesystem::create_directories(inbox_);
  errors->topLevelItem(0)->setCheckState(0, Qt::Checked);
  frame.onRetry();
  ASSERT_TRUE(pump([&] { return !frame.retryRunning(); }));
  ASSERT_TRUE(pump([&] { return errors->topLevelItemCount() == 0; }));
  ASSERT_EQ(frame.resultList()->topLevelItemCount(), 1);
  EXPECT_NE(frame.resultList()->topLevelItem(0)->text(2).toStdString().find("[Done]"),
            std::string::npos);
  qelui::shot(&frame, "chain-retried");
  EXPECT_EQ(delivered(), 1u);
  EXPECT_TRUE(told.empty()) << told.front();
  frame.shutdown();
  worker.stop();
}

}  // namespace

namespace {

int waitExit(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program itself, offscreen: configured for the local manager, it starts, reaches the
// manager and traces into the installation's trace directory; a second start ends at once.
TEST_F(MonitorRunTest, TheProgramRunsOnceAndTracesIntoTheInstallationsDirectory) {
  Options local;
  ASSERT_TRUE(saveOptions(reg(), local));
  ASSERT_EQ(reg().setDword(kOptionKey, "Trace", 1), qelreg::kOk);
  const std::string dir = scratch() + "/inst/DorAre/";
  std::filesystem::create_directories(dir);
  const pid_t first = spawn({QELWUTIL}, scratch() + "/qelwutil.out");
  ASSERT_GT(first, 0);
  const std::string trace = dir + "qelwmutl1.trc";
  EXPECT_TRUE(eventually([&] {
    return readText(trace).find("CQelwuWorkerThread::isExecuted() is ended") != std::string::npos;
  }));
  const std::string text = readText(trace);
  EXPECT_NE(text.find("[ QELWMUTL ] is start (CApp::InitInstance)"), std::string::npos) << text;
  EXPECT_NE(text.find("\tspecifyed server is LOCAL"), std::string::npos) << text;
  const pid_t second = spawn({QELWUTIL}, scratch() + "/qelwutil2.out");
  EXPECT_EQ(waitExit(second, 30s), 0);
  EXPECT_EQ(::kill(first, 0), 0);  // the first one still runs, its trace kept
  EXPECT_NE(readText(trace).find("\tspecifyed server is LOCAL"), std::string::npos);
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
}

}  // namespace
