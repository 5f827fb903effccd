// qelwjint_test.cpp - qelwjInit and qelwjTerm over scripted cabinets, and the export handles
// kept in the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qelreg.h"
#include "qelwffld.h"
#include "qelwfiol.h"
#include "qelwj.h"
#include "qelwjexh.h"
#include "qelwjtfix.h"

namespace {

using qelwjtest::kFile;
using qelwjtest::kRepo;
using qelwjtest::kSys;

// Checks which cabinets qelwjInit opens and qelwjTerm closes, and how the export table is loaded
// from the registry and hands out numbers. SetUp clears the scripts and both registry trees, then
// a test registers cabinets with load(), adds scripts or export keys, and only then calls
// qelwjInit, which works from what it finds at that moment. Results are read from the cabinet
// entries, the recorded calls, the table and the registry.
class ModuleLifeCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    qelwjt::reset();
    auto& reg = qelreg::Registry::machine();
    reg.deleteTree(kQelwfListKey);
    reg.deleteTree(kQelwjExportKey);
    std::memset(&options_, 0, sizeof options_);
    options_.fioList = &list_;
    options_.folderList = &folders_;
  }
  // Runs after tests that already called qelwjTerm and after failed starts too, so the fixture
  // relies on a repeated qelwjTerm being accepted.
  void TearDown() override { qelwjTerm(); }

  // The registration comes first because initList() builds the list from it. A failed ASSERT
  // leaves only this helper, and the test body goes on.
  void load(const std::vector<qelwjtest::TestCabinet>& cabinets) {
    qelwjtest::registerCabinets(cabinets);
    ASSERT_EQ(list_.initList(), 0);
  }
  // The walk starts at id 0 and passes the last FioId to get the next entry; the result is null
  // when no entry has the name.
  QelwfFioInfo* byName(const char* name) {
    for (QelwfFioInfo* e = list_.nextFio(0); e != nullptr; e = list_.nextFio(e->FioId))
      if (e->fioDesc == name) return e;
    return nullptr;
  }
  // Plants an entry as an earlier run would have left it, so it has to be called before qelwjInit.
  static void exportKey(const std::string& name, uint32_t fioId, uint32_t oldHandle) {
    auto& reg = qelreg::Registry::machine();
    const std::string key = qelreg::joinKey(kQelwjExportKey, name);
    ASSERT_EQ(reg.setDword(key, "FioId", fioId), qelreg::kOk);
    ASSERT_EQ(reg.setDword(key, "OldHandle", oldHandle), qelreg::kOk);
  }

  QelwfFioList list_;
  QelwfFolderList folders_;
  QelwmOptions options_;
};

TEST_F(ModuleLifeCycle, OpensEveryCabinetAndClosesTheOpenedOnes) {
  load({kSys, kFile, kRepo});
  qelwjt::Script repo;
  repo.initFio = 2012;  // a cabinet other than the system cabinet failing leaves the start good
  qelwjt::setScript(kRepo.name, repo);
  ASSERT_EQ(qelwjInit(&options_), 0);
  EXPECT_EQ(byName("sys")->initFioDone, 1);
  EXPECT_EQ(byName("file")->initFioDone, 1);
  EXPECT_EQ(byName("repo")->initFioDone, 0);
  qelwjTerm();
  // The count of one shows that a cabinet gets TermFIO only if its InitFIO succeeded: sys and file
  // do, repo does not.
  EXPECT_EQ(qelwjt::countCalls("sys", "TermFIO"), 1);
  EXPECT_EQ(qelwjt::countCalls("file", "TermFIO"), 1);
  EXPECT_EQ(qelwjt::countCalls("repo", "TermFIO"), 0);
  EXPECT_EQ(byName("sys")->initFioDone, 0);
}

TEST_F(ModuleLifeCycle, TheSystemCabinetFailingFailsTheStart) {
  load({kSys, kFile});
  qelwjt::Script sys;
  sys.initFio = 101;
  qelwjt::setScript(kSys.name, sys);
  // The caller sees -1, not the 101 that the cabinet itself returned.
  EXPECT_EQ(qelwjInit(&options_), -1);
  EXPECT_EQ(qelwjt::countCalls("file", "InitFIO"), 0);  // the walk stops at once
  qelwjTerm();
  EXPECT_EQ(qelwjt::countCalls("sys", "TermFIO"), 0);
}

TEST_F(ModuleLifeCycle, ASkippedCabinetIsPassedOver) {
  load({kSys});
  auto& reg = qelreg::Registry::machine();
  const std::string key = qelreg::joinKey(kQelwfListKey, "7");
  ASSERT_EQ(reg.setString(key, "Path", "/nonexistent/qelwj_gone.so"), qelreg::kOk);
  // The list is built a second time so that the key added after load() becomes entry 7; its
  // library cannot be loaded, which sets skipEntry.
  ASSERT_EQ(list_.initList(), 0);
  QelwfFioInfo* gone = list_.findFio(7);
  ASSERT_NE(gone, nullptr);
  ASSERT_NE(gone->skipEntry, 0);
  EXPECT_EQ(qelwjInit(&options_), 0);
  EXPECT_EQ(gone->initFioDone, 0);
}

TEST_F(ModuleLifeCycle, ANullOptionsRecordIsRefused) {
  EXPECT_EQ(qelwjInit(nullptr), 87);
}

TEST_F(ModuleLifeCycle, ExportHandlesSkipNumbersTakenInTheRegistry) {
  load({kSys});
  exportKey("1", 1, 11);
  exportKey("2", 1, 12);
  exportKey("4", 1, 14);
  ASSERT_EQ(qelwjInit(&options_), 0);
  QelwjExportTable* t = qelwjExportHandles();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size(), 3u);
  // Keys 1, 2 and 4 are taken, so the first new handle fills the gap at 3, and the next passes
  // over 4 and becomes 5.
  EXPECT_EQ(t->addExportHandle(1, 21), 3u);
  EXPECT_EQ(t->addExportHandle(1, 22), 5u);
  uint32_t fio = 0;
  EXPECT_EQ(qelreg::Registry::machine().getDword(qelreg::joinKey(kQelwjExportKey, "5"), "OldHandle", &fio),
            qelreg::kOk);
  EXPECT_EQ(fio, 22u);
}

TEST_F(ModuleLifeCycle, ALongNameEndsTheLoadAndAKeyNotLoadedIsNeverReused) {
  load({kSys});
  exportKey("1", 1, 11);
  exportKey("1234567", 1, 99);  // sorts after "1": the load ends here
  exportKey("2", 1, 12);
  exportKey("4", 1, 14);
  ASSERT_EQ(qelwjInit(&options_), 0);
  QelwjExportTable* t = qelwjExportHandles();
  EXPECT_TRUE(t->findExportHandle(1, nullptr));
  EXPECT_FALSE(t->findExportHandle(2, nullptr));
  EXPECT_FALSE(t->findExportHandle(4, nullptr));
  // Only handle 1 was loaded, yet 2 and 4 still have keys in the registry. New handles are checked
  // against those keys as well, which gives 3 and then 5 instead of overwriting an entry.
  EXPECT_EQ(t->addExportHandle(1, 21), 3u);
  EXPECT_EQ(t->addExportHandle(1, 22), 5u);
}

TEST_F(ModuleLifeCycle, LoadedHandlesAreStaleAndAHandleIsRedeemedOnce) {
  load({kSys});
  exportKey("1", 1, 11);
  exportKey("x1", 1, 12);  // not a number: passed over
  ASSERT_EQ(qelwjInit(&options_), 0);
  QelwjExportTable* t = qelwjExportHandles();
  EXPECT_EQ(t->size(), 1u);
  QelwjExportHandle eh;
  // A handle loaded from the registry is known but cannot be redeemed, which sets it apart from 9,
  // which was never there.
  EXPECT_EQ(t->redeemExportHandle(1, &eh), QelwjExportTable::Claim::Stale);
  EXPECT_EQ(t->redeemExportHandle(9, &eh), QelwjExportTable::Claim::Unknown);
  const uint32_t fresh = t->addExportHandle(1, 33);
  ASSERT_EQ(fresh, 2u);
  ASSERT_EQ(t->redeemExportHandle(fresh, &eh), QelwjExportTable::Claim::Redeemed);
  EXPECT_EQ(eh.OldHandle, 33);
  // Redeeming leaves the entry in the table, so the second attempt finds it Stale and not Unknown;
  // removeExportHandle then drops both the entry and its registry key.
  EXPECT_EQ(t->redeemExportHandle(fresh, &eh), QelwjExportTable::Claim::Stale);
  t->removeExportHandle(fresh);
  EXPECT_FALSE(t->findExportHandle(fresh, nullptr));
  EXPECT_EQ(qelreg::Registry::machine().openKey(qelreg::joinKey(kQelwjExportKey, "2")),
            qelreg::kNotFound);
  // A restart loads the handle left in the registry as stale as well.
  qelwjTerm();
  ASSERT_EQ(qelwjInit(&options_), 0);
  EXPECT_EQ(qelwjExportHandles()->redeemExportHandle(1, &eh), QelwjExportTable::Claim::Stale);
}

TEST_F(ModuleLifeCycle, ARegistryThatRefusesTheKeyGivesNoHandle) {
  load({kSys});
  ASSERT_EQ(qelwjInit(&options_), 0);
  // Returning true makes the operation fail. The hook is static and outlives the test body's use
  // of it, so it is taken out again right after the one call it is meant for.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view) {
    return op == qelreg::Op::CreateKey;
  });
  EXPECT_EQ(qelwjExportHandles()->addExportHandle(1, 5), 0u);
  qelreg::Registry::setFaultHook(nullptr);
  // The refused handle must not stay in the table without a key behind it.
  EXPECT_EQ(qelwjExportHandles()->size(), 0u);
}

}  // namespace
