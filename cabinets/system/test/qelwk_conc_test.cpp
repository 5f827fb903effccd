// qelwkmttest.cpp - qelwk.so called from many threads at once, as the session threads call it:
// stores, lists, moves, records and deletes in parallel leave every folder consistent, and a
// document moved by two threads at once is moved exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwfiol.h"

namespace fs = std::filesystem;

namespace {

// Runs the cabinet's entry points from several threads against a fresh registry tree and install
// directory. One test takes documents through store, move, record and delete while a reader lists
// folders and changes a description; the other lets two threads race to move the same document.
// Worker threads only note their outcomes, and the main thread checks them after joining, together
// with the folder counts.
constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kErrDoc = QELDF_FOLDER_ERROR_DOCUMENT;
constexpr int kErrMsg = QELDF_FOLDER_ERROR_MESSAGE;

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

class SystemCabinetThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
    const char* tmp = std::getenv("QEL_TEST_TMP");
    install_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/inst";
    fs::remove_all(install_);
    for (const char* d : {"sys", "errdoc", "errmsg"}) fs::create_directories(install_ + "/DorAre/" + d);
    ASSERT_EQ(reg().setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok", "Path",
                              install_),
              qelreg::kOk);
    list_ = std::make_unique<QelwfFioList>();
    ASSERT_EQ(list_->addFio(QELWK_SO, ""), 1u);
    // Points into the entry owned by list_, so list_ must live as long as e_ is used.
    e_ = &list_->findFio(1)->entries;
    ASSERT_EQ(e_->qelDfInitFIO(), 0);
  }
  void TearDown() override { e_->qelDfTermFIO(); }

  // Stores a one-block document in a single piece that is start, block end and document end at
  // once; returns its number, or -1 on failure.
  int storeOne(const std::string& data) {
    int h = 0, id = -1;
    if (e_->qelDfStoreDoc(kSys, &h, &id, 1, nullptr, 0, "o", 1, "c", 1) != 0) return -1;
    qelwdDBD dbd{};
    dbd.DataFormatCode = QELDF_FMT_TIF;
    if (e_->qelDfStoreDDD(h, nullptr, 0, &dbd) != 0) return -1;
    if (e_->qelDfStoreData(h, Flags{1, 1, 1}, data.data(), static_cast<int>(data.size()), &id) != 0) {
      e_->qelDfAbortHandle(h);
      return -1;
    }
    return id;
  }
  // Reads the list in pages of up to 7, with h carrying the position from call to call; 10
  // documents need at least two calls. The guard stops a walk that would not end, and -1 reports a
  // failed call.
  int count(int folder) {
    int total = 0, h = 0;
    QelDfDocDescription out[7];
    for (int guard = 0; guard < 1000; ++guard) {
      int n = 7;
      if (e_->qelDfGetDocDescription(folder, &h, &n, out, -1) != 0) return -1;
      total += n;
      if (h <= 0) break;
    }
    return total;
  }

  std::string install_;
  std::unique_ptr<QelwfFioList> list_;
  const QelDfEntryTable* e_ = nullptr;
};

TEST_F(SystemCabinetThreads, ParallelLifeCyclesLeaveEveryFolderEmpty) {
  constexpr int kThreads = 6, kDocs = 8;
  std::mutex failedMutex;
  std::vector<std::string> failed;  // guarded by failedMutex
  auto fail = [&](const char* what) {
    std::lock_guard<std::mutex> lock(failedMutex);
    failed.push_back(what);
  };
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kDocs; ++i) {
        const int doc = storeOne("t" + std::to_string(t) + "d" + std::to_string(i));
        int moved = 0, h = 0, rec = 0;
        // The move is skipped when the store failed. A moved document is known by the number
        // returned in moved, which the later steps use.
        if (doc <= 0 || e_->qelDfMoveDoc(kSys, doc, kErrDoc, 1, &moved) != 0) {
          fail(doc <= 0 ? "store" : "move");
          continue;
        }
        const std::string names = "20261218120000\t\t\t\t\t\t1\t" + std::to_string(moved) + "\t";
        if (e_->qelDfStoreDoc(kErrMsg, &h, &rec, 1, nullptr, 0, "d", 1, names.data(),
                              static_cast<int>(names.size())) != 0) {
          fail("record");
          continue;
        }
        // The record was complete when opened, so the abort releases only the handle and the
        // record stays.
        e_->qelDfAbortHandle(h);
        // Kept while the record names it, removed after.
        if (e_->qelDfDeleteDoc(kErrDoc, moved) != 0 || e_->qelDfDeleteDoc(kErrMsg, rec) != 0 ||
            e_->qelDfDeleteDoc(kErrDoc, moved) != 0) {
          // The first delete must also answer 0, although the record still keeps the document; the
          // last one removes it once the record is gone.
          fail("delete");
        }
      }
    });
  }
  std::thread reader([&] {
    while (!done) {
      int h = 0;
      // At most three calls, one per folder; h becoming -1 ends the walk sooner.
      for (int i = 0; i < 3 && h != -1; ++i) {
        QelDfFolderDescription d;
        int n = 1;
        if (e_->qelDfGetFolderDescription(&h, &n, &d) != 0) fail("folder walk");
      }
      if (count(kErrDoc) < 0) fail("document list");
      e_->qelDfChangeFolderDesc(kErrDoc, "ops", 3, nullptr, 0);
    }
  });
  // The order matters: the reader loops until done is set, and both joins must come before failed
  // is read without its mutex.
  for (auto& w : workers) w.join();
  done = true;
  reader.join();
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
  // Expecting 0 also catches a failed listing, which counts as -1.
  for (int f : {kSys, kErrDoc, kErrMsg}) EXPECT_EQ(count(f), 0) << f;
  EXPECT_TRUE(fs::is_empty(install_ + "/DorAre/sys"));
}

TEST_F(SystemCabinetThreads, ADocumentMovedByTwoThreadsMovesOnce) {
  for (int round = 0; round < 10; ++round) {
    const int doc = storeOne("once");
    // Must stand before the threads start: a fatal assertion returns at once, and destroying a
    // joinable thread ends the process.
    ASSERT_GT(doc, 0);
    std::atomic<int> ok{0}, missing{0};
    std::vector<std::thread> movers;
    for (int t = 0; t < 2; ++t) {
      movers.emplace_back([&] {
        int moved = 0;
        const int rc = e_->qelDfMoveDoc(kSys, doc, kErrDoc, 1, &moved);
        // Other codes are counted nowhere, so an unexpected answer leaves one of the two totals
        // short.
        if (rc == 0) ++ok;
        if (rc == QELDF_RC_NO_DOCUMENT) ++missing;
      });
    }
    for (auto& m : movers) m.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(missing.load(), 1);
  }
  EXPECT_EQ(count(kSys), 0);
  // One document per round stays here, so 10 rounds give 10; a double move would show as more, a
  // lost document as fewer.
  EXPECT_EQ(count(kErrDoc), 10);
}

}  // namespace
