// The worker's records shared with a window thread: while the worker lists, renews and
// retries, another thread copies the records, asks busy(), updates the server record from a
// state query, changes destinations and cancels. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qelwuapp.h"
#include "qelwudlv.h"
#include "qelwusink.h"
#include "qelwuwrk.h"
#include "qelxsfake.h"
#include "qelxslm.h"

namespace {

using namespace qelwu;
using qelxsfake::Unit;

TEST(WorkerConcurrency, AWindowThreadReadsAndChangesRecordsWhileTheWorkerServes) {
  const uint16_t port = qelxsfake::freePort();
  ASSERT_EQ(Unit::instance().start(port, 29, "Varnok Test"), 0);
  int detail = 0;
  ASSERT_EQ(qelxsInitializeD(&detail), 0);
  qelxsSetTimeOut(5);
  for (int i = 0; i < 30; ++i) {
    Unit::instance().addDoc(kErrorDocumentFolder, qelxsfake::Doc{100 + i, "", "", {{1011, "d"}}});
    Unit::instance().addDoc(
        kErrorMessageFolder,
        qelxsfake::Doc{200 + i, "",
                       "20261219041500\t\t\t\t\t10\t" + std::to_string(i) + "\t" +
                           std::to_string(100 + i) + "\tfailed",
                       {}});
  }
  qelreg::Registry& reg = qelreg::Registry::machine();
  {
    Worker worker(reg);
    App app(reg, worker);
    worker.start();
    qelwutest::Recorder rec;
    worker.renewServer(ServerInfo{}, &rec);
    ASSERT_EQ(rec.wait(kRenewServer).rc, 0);

    std::atomic<bool> done{false};
    std::thread window([&] {
      FolderInfo f{4096, 0, "Other"};
      while (!done.load()) {
        const auto records = worker.errorRecords();
        std::vector<uint32_t> ids;
        for (const DocInfo& d : records) ids.push_back(d.recordId);
        worker.changeDestination(ids, f);
        worker.busy();
        worker.folders();
        app.getServerState(kLocal);
        ServerInfo s = worker.server();
        worker.updateServer(s);
        std::this_thread::yield();
      }
    });
    for (int round = 0; round < 5; ++round) {
      worker.errorList(&rec);
      EXPECT_EQ(rec.wait(kErrorList).rc, 0);
      worker.folderList(&rec);
      rec.wait(kFolderList);
    }
    // A retry cancelled from another thread while it runs: every record gets one result.
    auto records = worker.errorRecords();
    ASSERT_EQ(records.size(), 30u);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      worker.requestCancel();
    });
    worker.retry(records, &rec);
    rec.wait(kRetryRequest);
    canceller.join();
    done.store(true);
    window.join();
    const auto results = rec.results();
    ASSERT_EQ(results.size(), 30u);
    // Done records first, then only cancelled ones.
    size_t i = 0;
    while (i < results.size() && results[i] == kDone) ++i;
    while (i < results.size() && results[i] == kCancelled) ++i;
    EXPECT_EQ(i, results.size());
    worker.stop();
  }
  qelxsTerminateD(&detail);
  Unit::instance().stop();
}

}  // namespace
