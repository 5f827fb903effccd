// qelwkconctest.cpp - the system cabinet's index and store under several threads at once.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qelwkdoc.h"
#include "qelwktest.h"

namespace qelwktest {
namespace {

constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kErrDoc = QELDF_FOLDER_ERROR_DOCUMENT;

class SystemCabinetConcurrency : public CabinetTest {};

std::string dataOf(int thread, int doc, int block) {
  std::string s = "t" + std::to_string(thread) + "d" + std::to_string(doc) + "b" +
                  std::to_string(block) + ":";
  s.append(static_cast<std::size_t>(1000 + 97 * block + thread), static_cast<char>('a' + thread));
  return s;
}

// Several sessions store into 30000 at once: every document is complete, has its own number
// and its own data files, and reads back byte for byte.
TEST_F(SystemCabinetConcurrency, ParallelStoresAreCompleteUniqueAndWhole) {
  constexpr int kThreads = 6;
  constexpr int kDocsPerThread = 8;
  struct Stored {
    int doc;
    std::vector<std::string> blocks;
  };
  std::vector<std::vector<Stored>> stored(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int d = 0; d < kDocsPerThread; ++d) {
        const int mode = (t + d) % 2 + 1;
        qelwk::QelwkSCBStoreDoc b;
        int docId = 0;
        if (qelwk::storeDoc(index_, &b, kSys, mode, "dev", 3, "c", 1, nullptr) != 0) {
          ++failures;
          continue;
        }
        Stored s{0, {}};
        int rc = 0;
        for (int block = 1; block <= 3 && rc == 0; ++block) {
          const qelwdDBD dbd = dbdOf(block == 2 ? 1018 : 1011);
          if (qelwk::storeDDD(index_, &b, &dbd) != 0) rc = -1;
          const std::string data = dataOf(t, d, block);
          const std::size_t half = data.size() / 2;
          if (rc == 0)
            rc = qelwk::storeData(index_, &b, flagsOf(true, false, false), data.data(),
                                  static_cast<int>(half), &docId);
          if (rc == 0)
            rc = qelwk::storeData(index_, &b, flagsOf(false, true, block == 3),
                                  data.data() + half, static_cast<int>(data.size() - half),
                                  &docId);
          s.blocks.push_back(data);
        }
        if (rc != 4) {
          ++failures;
          continue;
        }
        if (mode == 2) s.blocks = {s.blocks[0] + s.blocks[1] + s.blocks[2]};
        s.doc = docId;
        stored[t].push_back(s);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  ASSERT_EQ(failures.load(), 0);

  std::set<int> numbers;
  std::set<std::string> paths;
  for (const auto& perThread : stored) {
    for (const Stored& s : perThread) {
      SCOPED_TRACE(s.doc);
      EXPECT_TRUE(numbers.insert(s.doc).second);
      EXPECT_EQ(docState(kSys, s.doc), 0u);
      std::vector<std::string> data;
      const auto items = retrieveAll(kSys, s.doc, 1, 0, 700, &data);
      ASSERT_FALSE(items.empty());
      EXPECT_EQ(items.back().rc, 4);
      EXPECT_TRUE(data == s.blocks);
      for (int block = 1; block <= static_cast<int>(s.blocks.size()); ++block) {
        std::string path;
        ASSERT_EQ(index_.getDataFile(s.doc, block, &path, kSys), 0);
        EXPECT_TRUE(paths.insert(path).second) << path;
      }
    }
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kDocsPerThread));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kThreads * kDocsPerThread);
}

// The configuration changes the running settings while stores read their directories: each
// reader sees one whole directory text, never a half-written one.
TEST_F(SystemCabinetConcurrency, SettingsChangeWhileStoresReadThem) {
  const std::string a = dirOf(kSys), b = a + "/elsewhere/with/a/longer/name/than/before";
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      index_.withOptions([&](qelwk::QelwkOptions& o) { o.directory[0] = i % 2 ? a : b; });
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string d;
        if (index_.directory(kSys, &d) != 0 || (d != a && d != b)) ++torn;
        const qelwk::QelwkOptions copy = index_.options();
        if (copy.directory[0] != a && copy.directory[0] != b) ++torn;
      }
    });
  }
  writer.join();
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(torn.load(), 0);
}

// Two cabinets (separate indexes, as in two processes) change one reference count at once:
// no change is lost.
TEST_F(SystemCabinetConcurrency, ReferenceCountChangesAreAtomic) {
  int doc = 0;
  ASSERT_EQ(index_.saveNewDoc("o", 1, "c", 1, kErrDoc, &doc), 0);
  ASSERT_EQ(reg_.setDword(docKey(kErrDoc, doc), "RefCount", 1000), qelreg::kOk);
  qelwk::Index other(reg_);
  ASSERT_EQ(other.load(), 0);
  constexpr int kChanges = 150;
  std::atomic<int> failures{0};
  auto run = [&](qelwk::Index& idx, bool up) {
    for (int i = 0; i < kChanges; ++i) {
      const int rc = up ? idx.incDocRefCount(doc, kErrDoc) : idx.decDocRefCount(doc, kErrDoc);
      if (rc != 0) ++failures;
    }
  };
  std::thread a(run, std::ref(index_), true), b(run, std::ref(other), true),
      c(run, std::ref(index_), false);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures.load(), 0);
  uint32_t refs = 0;
  ASSERT_EQ(index_.getDocRefCount(doc, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 1000u + kChanges);
}

// A session deletes a document while another one is still storing it: the store's next
// registry write must not bring back a key of its own (one without a description), which
// would end every list of the folder, and so the start-up recovery, with 901.
TEST_F(SystemCabinetConcurrency, DeleteDuringAStoreLeavesNoEntryBehind) {
  qelwk::QelwkSCBStoreDoc b;
  int docId = 0;
  ASSERT_EQ(qelwk::storeDoc(index_, &b, kSys, 1, "o", 1, "c", 1, &docId), 0);
  const int doc = b.document;
  const qelwdDBD dbd = dbdOf(1011);
  ASSERT_EQ(qelwk::storeDDD(index_, &b, &dbd), 0);
  qelwk::Index other(reg_);  // the other session's cabinet
  ASSERT_EQ(other.load(), 0);
  // Just before the store records its data file, the other session deletes the document. The
  // wait is bounded: where the store's step holds the entry, the deletion comes after it.
  std::thread deleter;
  std::atomic<bool> deleted{false};
  qelreg::Registry::setFaultHook([&](qelreg::Op op, std::string_view, std::string_view name) {
    if (op != qelreg::Op::SetValue || name != "DataFile1" || deleter.joinable()) return false;
    deleter = std::thread([&] {
      qelwk::deleteDoc(other, kSys, doc);
      deleted = true;
    });
    for (int i = 0; i < 50 && !deleted; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  });
  const int rc = qelwk::storeData(index_, &b, flagsOf(true, true, true), "abc", 3, &docId);
  qelreg::Registry::setFaultHook(nullptr);
  ASSERT_TRUE(deleter.joinable());
  deleter.join();
  // Whatever the store answered (it lost its document), the folder lists as before, also
  // before the caller has aborted the store.
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(docExists(kSys, doc));
  int num = 0;
  ASSERT_EQ(index_.getDocNum(&num, kSys), 0);
  std::vector<QelDfDocDescription> list;
  EXPECT_EQ(index_.getDocList(&num, &list, kSys), 0);
  qelwk::abortStore(index_, &b);
  EXPECT_TRUE(filesIn(kSys).empty());
}

// A session deletes an error document while another one stores a record naming it: from the
// moment the record counts as stored, the document is kept.
TEST_F(SystemCabinetConcurrency, ErrorDocumentIsKeptWhileARecordNamingItIsStored) {
  int errDoc = 0;
  ASSERT_EQ(index_.saveNewDoc("o", 1, "c", 1, kErrDoc, &errDoc), 0);
  ASSERT_EQ(index_.setDocState(errDoc, qelwk::kDocComplete, kErrDoc), 0);
  const std::string comment = "20261218120000\t\t\t\t\t\t1\t" + std::to_string(errDoc) + "\t";
  // The deletion starts as the record is marked complete (its second DocState write).
  std::thread deleter;
  int deleted = -1;
  qelreg::Registry::setFaultHook([&](qelreg::Op op, std::string_view key, std::string_view name) {
    static int writes = 0;
    if (op != qelreg::Op::SetValue || name != "DocState" ||
        key.find("ErrorMessageFolder") == std::string_view::npos || ++writes != 2)
      return false;
    deleter = std::thread([&] { deleted = qelwk::deleteDoc(index_, kErrDoc, errDoc); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
  });
  qelwk::QelwkSCBStoreDoc b;
  int record = 0;
  const int rc = qelwk::storeDoc(index_, &b, QELDF_FOLDER_ERROR_MESSAGE, 1, "dev", 3,
                                 comment.data(), static_cast<int>(comment.size()), &record);
  qelreg::Registry::setFaultHook(nullptr);
  ASSERT_TRUE(deleter.joinable());
  deleter.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(deleted, 0);  // answered 0: kept
  ASSERT_TRUE(docExists(kErrDoc, errDoc));
  uint32_t refs = 0;
  ASSERT_EQ(index_.getDocRefCount(errDoc, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 1u);
}

}  // namespace
}  // namespace qelwktest
