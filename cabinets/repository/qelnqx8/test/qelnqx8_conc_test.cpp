// Stores of several sessions at once into one folder of the version-8 cabinet: the connector's
// document under construction is the process's, so each document item is built whole under the
// cabinet's document lock: every document is filed with its own number and exactly its own
// part, and the folder's NextDocId counts each once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "qeldf.h"
#include "qeldftest.h"
#include "qelnccab.h"
#include "qelncfld.h"
#include "qelnqxcon.h"
#include "qelnqxlgn.h"
#include "qelreg.h"
#include "qelrepo.h"
#include "qelwqfixture.h"

namespace {

// Runs four threads that each store a three-page TIFF into folder 5000, then counts what reached
// the repository. The test seeds a server, creates the target folder item, writes the folder's
// registry record and opens the cabinet once; the threads share that open cabinet. With one page
// per document, 4 stores of 3 pages must give 12 documents, 12 different numbers and 12 folder
// members. The checks run after the join and after the cabinet is closed, so no store is still
// going on.
constexpr char kServer[] = "CONC8";
constexpr char kPassword[] = "conc8-Secret4";

TEST(Qx8CabinetConcurrency, ParallelStoresEachBuildTheirOwnDocument) {
  qelrepo::Repository& repo = qelrepo::Repository::process();
  ASSERT_TRUE(repo.seed(std::string("qelrepo-seed 1\nserver \"") + kServer +
                        "\"\nuser \"op\" password \"" + kPassword +
                        "\" iterations 1000\n"
                        "attribute 1 \"DocNo\" long\nattribute 2 \"Name\" vstring length 40\n"
                        "itemtype 100 \"Docs\" part \"KQRBASE\"\nattr \"DocNo\"\n"
                        "itemtype 101 \"Binder\" part \"KQRBASE\"\nattr \"Name\"\n")
                  .ok());
  qelnqx::setLogonProvider([](QelncOptions* s, intptr_t) {
    int32_t code = 0;
    if (qelnqx::QX_connect(kServer, "op", kPassword, &code) != 0) return 2012;
    s->LastServer = kServer;
    s->LastUser = "op";
    s->Password.assign(kPassword);
    return 0;
  });
  int64_t session = 0;
  int warning = 0;
  // The folder item is made in a session of its own, which ends before the cabinet opens; its item
  // id and PID then go into the folder record, which names the folder that documents are filed
  // into.
  ASSERT_TRUE(repo.logon(kServer, "op", kPassword, 8, &session, &warning).ok());
  qelrepo::ItemInfo folder;
  ASSERT_TRUE(repo.createItem(session, 101, qelrepo::kFolder, {{2, "inbox"}}, &folder).ok());
  repo.logoff(session);
  QelncFolderInfo f = qelnc::newFolder(5000, QelncOptions{});
  f.fldQxItemId = folder.itemId;
  f.fldQxItemPid = folder.pid;
  f.docQxClassName = "Docs";
  f.pagesPerQxdoc = 1;
  f.targetDataFormatB = 1;
  f.targetDataFormatC = 10;
  f.thumbCreate = 0;
  f.mappings = {{"documentID", "DocNo", ""}};
  // The record and the temporary directory are in the registry before qelDfInitFIO opens the
  // cabinet.
  ASSERT_EQ(qelnc::writeFolderKey(kServer, f), 0);
  qelreg::Registry::machine().setString(kQelncCabinetKey, "TempDirectory",
                                        qeldftest::freshDir("temp"));
  ASSERT_EQ(qelDfInitFIO(), 0);

  const std::string tiff = qelwqtest::threePageTiff();
  constexpr int kThreads = 4;
  // Starting at -1 makes a thread that never stored its code fail the check for 0. Each thread
  // writes its own element only, so the vector needs no lock.
  std::vector<int> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads through the join.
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
    if (i.kind != qelrepo::kDocument || i.typeName != "Docs") continue;
    ++documents;
    qelrepo::ItemInfo info;
    std::vector<qelrepo::Value> values;
    std::vector<qelrepo::PartInfo> parts;
    std::vector<std::string> members;
    ASSERT_TRUE(repo.inspect(kServer, i.itemId, &info, &values, &parts, &members).ok());
    // DocNo is the only attribute of Docs, so values.at(0) is the document number. The set drops
    // duplicates: a number given twice would leave fewer than 12.
    numbers.insert(values.at(0).text);
    EXPECT_EQ(parts.size(), 1u) << i.itemId;  // its own page, no other session's
  }
  EXPECT_EQ(documents, 3u * kThreads);
  EXPECT_EQ(numbers.size(), 3u * kThreads);
  qelrepo::ItemInfo info;
  std::vector<qelrepo::Value> values;
  std::vector<qelrepo::PartInfo> parts;
  std::vector<std::string> members;
  ASSERT_TRUE(repo.inspect(kServer, folder.itemId, &info, &values, &parts, &members).ok());
  EXPECT_EQ(members.size(), 3u * kThreads);
  uint32_t next = 0;
  qelreg::Registry::machine().getDword(qelnc::folderKey(kServer, 5000), "NextDocId", &next);
  // Numbering starts at 1, so after 12 documents the next number is 13; a lost update would leave
  // it lower.
  EXPECT_EQ(next, 3u * kThreads + 1);
  qelnqx::setLogonProvider(nullptr);
}

}  // namespace
