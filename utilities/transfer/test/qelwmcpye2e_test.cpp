// End to end on loopback: the real document manager qelwdocf as the local manager (this test's
// registry and runtime directory), and as source either a second qelwdocf or the client
// library's scripted unit where a fault is needed, each with its own registry file, runtime
// directory and port, holding an account for the puller's UserID and Password and listed in
// the puller's Peers. The engine runs in this process against them.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelsetup.h"
#include "qelsysproc.h"
#include "qelwfiol.h"
#include "qelwmcpyeng.h"
#include "qelwmcpyrc.h"
#include "qelwmcpystg.h"
#include "qelwqfixture.h"
#include "qelwu.h"
#include "qelxsfake.h"

namespace {

using namespace std::chrono_literals;
using namespace qelwmcpy;

constexpr const char* kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
constexpr const char* kManagerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";
constexpr uint32_t kDest[] = {4096, 4097, 4098};
constexpr const char* kPullerPassword = "zidirura";  // the installed default of the puller

std::string scratch() { return std::getenv("QEL_TEST_TMP"); }
qelreg::Registry& reg() { return qelreg::Registry::machine(); }
std::string destDir(uint32_t folder) { return scratch() + "/dest" + std::to_string(folder) + "/"; }

struct Rows : LogSink {
  std::mutex m;
  std::vector<LogRow> rows;
  void AddLog(const LogRow& row) override {
    std::lock_guard<std::mutex> lk(m);
    rows.push_back(row);
  }
  int count(const std::string& contents) {
    std::lock_guard<std::mutex> lk(m);
    return (int)std::count_if(rows.begin(), rows.end(),
                              [&](const LogRow& r) { return r.contents == contents; });
  }
};

pid_t spawnEnv(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  qelsys::ProcessSpec spec;
  spec.program = "/usr/bin/env";
  spec.args = env;
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  pid_t pid = 0;
  return qelsys::startProcess(spec, &pid) == 0 ? pid : -1;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  if (qelsys::waitProcess(pid, 30000, &status) == qelsys::WaitResult::TimedOut) ::kill(pid, SIGKILL);
}

bool answers(const std::string& where, int* hFU, SLMID* slm, std::chrono::seconds limit = 60s) {
  const auto stop = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < stop) {
    QelxsCapability* cap = nullptr;
    int detail = 0;
    if (qelxsGetFUCapabilityD(where.empty() ? nullptr : where.c_str(), SLMID{},
                              QELXS_FU_DOC_STORAGE, 0, &cap, &detail) == 0) {
      if (hFU) *hFU = cap->hFU;
      if (slm) *slm = cap->slmId;
      qelxsFreeBuffer(cap);
      return true;
    }
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

// The local manager, once for the whole program.
pid_t g_manager = -1;

class LocalManager : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QEL_RUNTIME_DIR", (scratch() + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qelsetup::Options opt{scratch() + "/inst", QEL_CABINET_DIR, QEL_DEFAULTS};
    qelsetup::Report report;
    std::string why;
    ASSERT_EQ(qelsetup::run(reg(), opt, &report, &why), 0) << why;
    {
      QelwfFioList cabinets;
      ASSERT_NE(cabinets.addFio(QELWQ_SO, "file"), 0u);
    }
    for (uint32_t f : kDest) {
      std::filesystem::create_directories(destDir(f));
      qelwqtest::writeFolderKey(f, destDir(f), 0);
    }
    ASSERT_EQ(reg().setDword(kSlmKey, "Port", qelxsfake::freePort()), qelreg::kOk);
    // A silent source is given up after 6 s, a slow one (3.5 s) is waited for.
    ASSERT_EQ(reg().setDword(kManagerKey, "DataTransferTimeOut", 6), qelreg::kOk);
    int detail = 0;
    ASSERT_EQ(qelxsInitializeD(&detail), 0);
    g_manager = spawnEnv({}, {QELWDOCF});
    ASSERT_GT(g_manager, 0);
    ASSERT_TRUE(answers("", nullptr, nullptr)) << "the local manager never answered";
  }
  void TearDown() override {
    end(g_manager);
    int detail = 0;
    qelxsTerminateD(&detail);
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new LocalManager);

std::vector<QelxsDocEntry> listLocal(uint32_t folder, std::vector<std::string>* comments = nullptr) {
  QelxsDocList* list = nullptr;
  int detail = 0;
  std::vector<QelxsDocEntry> out;
  if (qelxsListFolderDoc(SLMID{}, 1, nullptr, nullptr, (int)folder, &list, &detail) != 0) return out;
  for (int i = 0; i < list->count; ++i) {
    out.push_back(list->entries[i]);
    if (comments) comments->push_back(list->entries[i].comment ? list->entries[i].comment : "");
  }
  qelxsFreeBuffer(list);
  return out;
}

size_t delivered(uint32_t folder) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(destDir(folder)))
    if (e.path().extension() == ".DSC") ++n;
  return n;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    qelxsSetTimeOut(2);
    for (uint32_t f : {30000u, 30001u, 30002u})
      for (const QelxsDocEntry& e : listLocal(f)) {
        QelxsDeleteRequest del{(int32_t)f, e.documentId};
        qelxsDeleteDoc(SLMID{}, 1, nullptr, nullptr, &del, nullptr);
      }
    for (uint32_t f : kDest)
      for (const auto& e : std::filesystem::directory_iterator(destDir(f)))
        std::filesystem::remove(e.path());
    reg().deleteTree(std::string(kManagerKey) + "\\DTU");
  }
  void TearDown() override { end(source_); }

  // Starts the source in its own registry, runtime directory and port: a second qelwdocf, or
  // with faults the scripted unit. It holds the puller's account and becomes a peer here.
  bool startSource(const std::vector<std::string>& fakeFaults, bool fake) {
    const std::string dir = scratch() + "/source" + std::to_string(++runs_);
    std::filesystem::create_directories(dir + "/run");
    const std::string registry = dir + "/registry.db";
    sourcePort_ = qelxsfake::freePort();
    {
      qelreg::Registry src(registry);
      if (src.setDword(kSlmKey, "Port", sourcePort_) != qelreg::kOk) return false;
      // The puller's account, as the source's operator sets it up.
      if (qelwuAccountAdd("userid", kPullerPassword) != 0) return false;
      const std::string account = qelreg::joinKey(qelreg::joinKey(kSlmKey, "Accounts"), "userid");
      std::vector<qelreg::ValueInfo> values;
      if (reg().values(account, &values) != qelreg::kOk) return false;
      for (const qelreg::ValueInfo& v : values) {
        std::vector<uint8_t> data(v.size);
        qelreg::Type type = qelreg::Type::None;
        uint32_t size = v.size;
        if (reg().getValue(account, v.name, &type, data.data(), &size) != qelreg::kOk ||
            src.setValue(account, v.name, type, data.data(), size) != qelreg::kOk)
          return false;
      }
    }
    const std::vector<std::string> env = {"QEL_REGISTRY=" + registry,
                                          "QEL_RUNTIME_DIR=" + dir + "/run",
                                          "QEL_TRACE_FILE=" + dir + "/trace.log"};
    std::vector<std::string> args = {QELWDOCF};
    if (!fake) {  // set up as an installer does, in the source's own registry
      // (the set-up unloads the system cabinet it loaded, which the leak check cannot follow)
      std::vector<std::string> setupEnv = env;
      setupEnv.push_back("ASAN_OPTIONS=detect_leaks=0");
      const pid_t setup = spawnEnv(setupEnv, {QELSETUP, "--path", dir + "/inst", "--cabinets",
                                         QEL_CABINET_DIR, "--defaults", QEL_DEFAULTS});
      int status = -1;
      if (setup <= 0 || qelsys::waitProcess(setup, 30000, &status) != qelsys::WaitResult::Exited ||
          status != 0)
        return false;
    }
    if (fake) {
      args = {QELXS_FAKEUNIT, std::to_string(sourcePort_), "1", "source"};
      args.insert(args.end(), fakeFaults.begin(), fakeFaults.end());
    }
    source_ = spawnEnv(env, args);
    if (source_ <= 0) return false;
    sourceFolder_ = fake ? 5 : 30000;
    // By address: the source becomes a peer of the local manager.
    return answers("127.0.0.1:" + std::to_string(sourcePort_), &sourceHFU_, &sourceSlm_);
  }
  // A document stored at the source by a device.
  void addSourceDoc(const std::string& data) {
    QelxsStoreBlock b{1400, nullptr, data.data(), data.size()};
    QelxsStoreData d{1, &b, 0};
    QelxsDataSource src{};
    src.kind = QELXS_SOURCE_DATA;
    src.data = &d;
    QelxsStoreRequest r{(int32_t)sourceFolder_, &src, nullptr, nullptr, "scanner", "page"};
    int id = 0, detail = 0;
    ASSERT_EQ(0, qelxsStoreDoc(sourceSlm_, sourceHFU_, nullptr, nullptr, &r, &id, &detail))
        << "detail " << detail;
  }
  size_t atSource() {
    QelxsDocList* list = nullptr;
    int detail = 0;
    if (qelxsListFolderDoc(sourceSlm_, sourceHFU_, nullptr, nullptr, (int)sourceFolder_, &list,
                           &detail) != 0)
      return 9999;
    const size_t n = (size_t)list->count;
    qelxsFreeBuffer(list);
    return n;
  }
  void define(std::vector<uint32_t> dests) {
    TransferInfo t;
    t.SlmId = sourceSlm_;
    t.hFU = sourceHFU_;
    t.FUName = "source";
    t.HostName = "127.0.0.1:" + std::to_string(sourcePort_);
    t.FolderId = sourceFolder_;
    for (uint32_t d : dests) t.destinations.push_back({d, ""});
    ASSERT_EQ(0, settings_.setTransfers({t}));
  }
  int pass() {
    Engine engine(settings_, control_, rows_, observer_, reg());
    return engine.qelwcProcessCopyDocument();
  }
  // Deliveries into the file cabinet run after the copy's ACK.
  void settle() { std::this_thread::sleep_for(1500ms); }

  Rows rows_;
  TraceObserver observer_;
  WorkerControl control_;
  Settings settings_{reg(), &rows_};
  pid_t source_ = -1;
  uint16_t sourcePort_ = 0;
  SLMID sourceSlm_{};
  int sourceHFU_ = 0;
  uint32_t sourceFolder_ = 0;
  static inline int runs_ = 0;

  void SetUpControl() {
    control_.running = true;
    control_.localHFU = 1;
  }
};

TEST_F(EndToEnd, OneDestinationEmptiesARealSourceOnceAndAStoppedSourceGivesState2) {
  SetUpControl();
  ASSERT_TRUE(startSource({}, false));
  addSourceDoc("first document");
  addSourceDoc("second document");
  define({kDest[0]});
  EXPECT_EQ(0, pass());
  settle();
  EXPECT_EQ(0u, atSource());
  EXPECT_TRUE(listLocal(30000).empty());
  EXPECT_EQ(2u, delivered(kDest[0]));
  EXPECT_EQ(2, rows_.count(engineText(61242)));
  EXPECT_EQ(0, pass());  // nothing twice
  settle();
  EXPECT_EQ(2u, delivered(kDest[0]));

  end(source_);
  source_ = -1;
  EXPECT_EQ(0, pass());
  EXPECT_EQ(2, settings_.transfers()[0].State);
}

TEST_F(EndToEnd, ThreeDestinationsWithTheMiddleFailingParkOneDocumentWithOneRecord) {
  SetUpControl();
  ASSERT_TRUE(startSource({}, true));  // holds one document in folder 5
  define({kDest[0], 777, kDest[2]});   // 777 is no folder of the local manager
  EXPECT_EQ(0, pass());
  settle();
  EXPECT_EQ(0u, atSource());
  EXPECT_TRUE(listLocal(30000).empty());
  EXPECT_EQ(1u, delivered(kDest[0]));
  EXPECT_EQ(1u, delivered(kDest[2]));
  const auto parked = listLocal(30001);
  std::vector<std::string> records;
  ASSERT_EQ(1u, listLocal(30002, &records).size());
  ASSERT_EQ(1u, parked.size());
  const std::string& rec = records[0];
  std::vector<std::string> f;
  size_t at = 0;
  for (size_t tab; (tab = rec.find('\t', at)) != std::string::npos; at = tab + 1)
    f.push_back(rec.substr(at, tab - at));
  f.push_back(rec.substr(at));
  ASSERT_EQ(9u, f.size()) << rec;
  EXPECT_EQ("777", f[5]);
  // The record names the parked document by its number in 30001: it can be retrieved so. (The
  // system cabinet's list shows a moved document with the number of its description, which
  // keeps the number it had in 30000.)
  QelxsDataDestination file{};
  file.kind = QELXS_DEST_FILE;
  const std::string path = scratch() + "/parked.dat";
  file.fileName = path.c_str();
  QelxsRetrieveRequest rq{30001, std::atoi(f[7].c_str()), &file, 0, 0};
  int handle = 0, detail = 0;
  ASSERT_EQ(0, qelxsRetrieveDoc(SLMID{}, 1, nullptr, nullptr, &rq, &handle, &detail));
  std::ifstream in(path);
  EXPECT_EQ("from the second unit", std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(EndToEnd, ASourceDeleteRefusedWithNack4IsRetriedWithoutANewFetch) {
  SetUpControl();
  ASSERT_TRUE(startSource({"11004@1=nack:4"}, true));
  define({kDest[0]});
  EXPECT_EQ(0, pass());
  EXPECT_EQ(1u, atSource());
  EXPECT_EQ(1u, listLocal(30000).size());
  EXPECT_EQ(0u, delivered(kDest[0]));
  EXPECT_EQ(0, pass());
  settle();
  EXPECT_EQ(0u, atSource());
  EXPECT_TRUE(listLocal(30000).empty());
  EXPECT_EQ(1u, delivered(kDest[0]));
}

TEST_F(EndToEnd, AnExitDuringTheSourceDeleteAndANewStartFinishTheCopies) {
  SetUpControl();
  ASSERT_TRUE(startSource({"11004@1=delay:3000"}, true));
  define({kDest[0]});
  std::thread exitSoon([&] {
    std::vector<StagedEntry> e;
    for (int i = 0; i < 500 && e.empty(); ++i) {
      StagedStore(reg()).load(&e);
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);  // the deletion at the source is under way
    control_.stop = true;
    qelxsForceClose();
  });
  pass();
  exitSoon.join();
  EXPECT_EQ(0u, delivered(kDest[0]));
  std::this_thread::sleep_for(3500ms);  // the source carries out the deletion
  EXPECT_EQ(0u, atSource());
  control_.stop = false;  // the new start
  EXPECT_EQ(0, pass());
  settle();
  EXPECT_EQ(1u, delivered(kDest[0]));
  EXPECT_TRUE(listLocal(30000).empty());
}

TEST_F(EndToEnd, APullRefusedWithNack4GivesThe2004RowAndSkipsTheNextDocument) {
  SetUpControl();
  ASSERT_TRUE(startSource({"100@1=nack:4"}, true));
  addSourceDoc("second");
  define({kDest[0]});
  EXPECT_EQ(0, pass());
  EXPECT_EQ(1, rows_.count(RCtoString(QELXS_RC_NACK, 2004, kOpStoreDoc, kTargetStaging)));
  EXPECT_EQ(1u, rows_.rows.size());  // the second document was not tried
  EXPECT_EQ(2u, atSource());
  EXPECT_TRUE(listLocal(30000).empty());
  EXPECT_EQ(0, pass());
  settle();
  EXPECT_EQ(2u, delivered(kDest[0]));
  EXPECT_EQ(0u, atSource());
}

TEST_F(EndToEnd, ASilentSourceGivesTheRelayedTimeOutRow) {
  SetUpControl();
  ASSERT_TRUE(startSource({"100@1=silent"}, true));
  define({kDest[0]});
  EXPECT_EQ(0, pass());
  EXPECT_EQ(1, rows_.count(RCtoString(QELXS_RC_NACK, 4003, kOpStoreDoc, kTargetStaging)))
      << (rows_.rows.empty() ? "" : rows_.rows[0].contents);
  EXPECT_EQ(1u, atSource());
  EXPECT_TRUE(listLocal(30000).empty());
}

TEST_F(EndToEnd, APullSlowerThanTheTimeOutStillArrivesOnce) {
  SetUpControl();
  ASSERT_TRUE(startSource({"100@1=delay:3500"}, true));  // the time-out is 2 s
  define({kDest[0]});
  EXPECT_EQ(0, pass());
  settle();
  EXPECT_EQ(1u, delivered(kDest[0]));
  EXPECT_EQ(0u, atSource());
  EXPECT_TRUE(listLocal(30000).empty());
}

}  // namespace
