// Stores of several sessions at once into one folder of the version-7 cabinet: every document
// is filed with its own number, the folder's NextDocId counts each once, and the cabinet's
// state and the repository work stay consistent (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "qeldf.h"
#include "qeldftest.h"
#include "qelnccab.h"
#include "qelncfld.h"
#include "qelnclgn.h"
#include "qelncqx.h"
#include "qelreg.h"
#include "qelrepo.h"
#include "qelwqfixture.h"

namespace {

// Seeds a repository server, writes one cabinet folder into the registry and lets four threads
// store the same three-page TIFF into it at once through the cabinet's public calls. Afterwards it
// reads the repository directly, past the cabinet, and compares three views of the outcome: the
// document items, the folder's members and the folder's NextDocId. The threads share the cabinet's
// single state and the process's one session, so a lost or doubled number would show as a mismatch
// between these counts.
constexpr char kServer[] = "CONC";
constexpr char kPassword[] = "conc-Secret4";

TEST(RepositoryCabinetConcurrency, ParallelStoresGetDistinctNumbersAndAreAllFiled) {
  qelrepo::Repository& repo = qelrepo::Repository::process();
  ASSERT_TRUE(repo.seed(std::string("qelrepo-seed 1\nserver \"") + kServer +
                        "\"\nuser \"op\" password \"" + kPassword +
                        "\" iterations 1000\n"
                        "attribute 1 \"DocNo\" long\nattribute 2 \"Name\" vstring length 40\n"
                        "itemtype 100 \"Docs\"\nattr \"DocNo\"\n"
                        "itemtype 101 \"Binder\"\nattr \"Name\"\n")
                  .ok());
  // The provider has to log on through the layer itself, because the stores work in that session;
  // filling in the settings alone would open none.
  qelnc::setLogonProvider([](QelncOptions* s, intptr_t) {
    int32_t ext = 0;
    if (qelnc::QX_logon(kServer, "op", kPassword, &ext) != 0) return 2012;
    s->LastServer = kServer;
    s->LastUser = "op";
    s->Password.assign(kPassword);
    return 0;
  });
  // The receiving folder item is made over a direct repository session, which ends before the
  // cabinet opens with its own logon.
  int64_t session = 0;
  int warning = 0;
  ASSERT_TRUE(repo.logon(kServer, "op", kPassword, 7, &session, &warning).ok());
  qelrepo::ItemInfo folder;
  ASSERT_TRUE(repo.createItem(session, 101, qelrepo::kFolder, {{2, "inbox"}}, &folder).ok());
  repo.logoff(session);
  QelncFolderInfo f = qelnc::newFolder(5000, QelncOptions{});
  f.fldQxItemId = folder.itemId;
  f.docQxClassName = "Docs";
  // One page per document turns each three-page store into three documents, which is where the 3u
  // * kThreads below comes from.
  f.pagesPerQxdoc = 1;
  f.targetDataFormatB = 1;
  f.targetDataFormatC = 10;
  f.mappings = {{"documentID", "DocNo", std::nullopt}};
  ASSERT_EQ(qelnc::writeFolderKey(kServer, f), 0);
  {
    QelncCabinet& cab = qelncCabinet();
    qelsys::MutexLock lock(cab.frame.mutex());
    cab.options.TempDirectory = qeldftest::freshDir("temp");
  }
  ASSERT_EQ(qelDfInitFIO(), 0);

  const std::string tiff = qelwqtest::threePageTiff();
  constexpr int kThreads = 4;
  std::vector<int> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes its own element of a vector that was sized beforehand, so the results
    // need no lock; they are judged after the join.
    threads.emplace_back([&, t] {
      int handle = 0, docId = 0;
      int rc = qelDfStoreDoc(5000, &handle, nullptr, 1, nullptr, 0, "o", 1, "c", 1);
      qelwdDBD dbd{};
      dbd.DataFormatCode = 1011;
      if (rc == 0) rc = qelDfStoreDDD(handle, nullptr, 0, &dbd);
      if (rc == 0) {
        rc = qelDfStoreData(handle, Flags{1, 1, 1}, tiff.data(), static_cast<int>(tiff.size()),
                            &docId);
      }
      results[static_cast<size_t>(t)] = rc;
    });
  }
  for (auto& th : threads) th.join();
  for (int rc : results) EXPECT_EQ(rc, 0);
  qelDfTermFIO();

  std::vector<qelrepo::ItemInfo> items;
  ASSERT_TRUE(repo.listItems(kServer, &items).ok());
  std::set<std::string> numbers;
  size_t documents = 0;
  for (const auto& i : items) {
    if (i.kind != qelrepo::kDocument) continue;
    ++documents;
    qelrepo::ItemInfo info;
    std::vector<qelrepo::Value> values;
    std::vector<qelrepo::PartInfo> parts;
    std::vector<std::string> members;
    ASSERT_TRUE(repo.inspect(kServer, i.itemId, &info, &values, &parts, &members).ok());
    // DocNo is the single attribute of Docs, so element 0 is the document's number.
    numbers.insert(values.at(0).text);
  }
  EXPECT_EQ(documents, 3u * kThreads);
  EXPECT_EQ(numbers.size(), 3u * kThreads);  // each document its own number
  qelrepo::ItemInfo info;
  std::vector<qelrepo::Value> values;
  std::vector<qelrepo::PartInfo> parts;
  std::vector<std::string> members;
  ASSERT_TRUE(repo.inspect(kServer, folder.itemId, &info, &values, &parts, &members).ok());
  EXPECT_EQ(members.size(), 3u * kThreads);
  uint32_t next = 0;
  qelreg::Registry::machine().getDword(qelnc::folderKey(kServer, 5000), "NextDocId", &next);
  // Four stores of three pages use the numbers 1 to 12, which leaves 13 as the next one.
  EXPECT_EQ(next, 3u * kThreads + 1);
  qelnc::setLogonProvider(nullptr);
}

}  // namespace
