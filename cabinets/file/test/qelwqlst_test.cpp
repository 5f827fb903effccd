// Tests of the file cabinet's folder list: the free-number search over both passes, keys that
// are incomplete or hold a wrong type (skipped, the load goes on), duplicates refused, one
// transaction per key, deletes.
#include "qelwqtest.h"

namespace {

using namespace qelwqtest;

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

class FileCabinetFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    reg().deleteTree(kQelwqFileCabinetKey);
    qelreg::Registry::setFaultHook(nullptr);
  }
  void TearDown() override { qelreg::Registry::setFaultHook(nullptr); }
};

TEST_F(FileCabinetFolders, NextFolderNumberSearchesBothPasses) {
  uint32_t next = 0;
  QelwqFolderList list(&next);
  ASSERT_TRUE(list.addFolder(folderRecord(4096, "/t")));
  ASSERT_TRUE(list.addFolder(folderRecord(4097, "/t")));
  uint32_t n = 0;
  ASSERT_TRUE(list.getNextFolderId(&n));
  EXPECT_EQ(n, 4098u);
  EXPECT_EQ(next, 4099u);

  // First pass from the next id up to 8191 finds nothing; the second finds 4098 below it.
  next = 8191;
  ASSERT_TRUE(list.addFolder(folderRecord(8191, "/t")));
  next = 8192;
  ASSERT_TRUE(list.getNextFolderId(&n));
  EXPECT_EQ(n, 4098u);

  // A folder loaded with a number above 8191 raises the next id: the second pass may go past.
  ASSERT_TRUE(qelwq::writeFolderKey(*folderRecord(9000, "/t")));
  QelwqFolderList loaded(&next);
  next = 0;
  ASSERT_TRUE(loaded.initList());
  EXPECT_EQ(next, 9001u);
  for (uint32_t c = 4096; c <= 8191; ++c) {
    if (loaded.find(c) == nullptr) loaded.addFolder(folderRecord(c, "/t"));
  }
  ASSERT_TRUE(loaded.getNextFolderId(&n));
  EXPECT_EQ(n, 8192u);  // the Part's second pass runs up to the next id
  next = 8192;
  auto fresh = folderRecord(8192, "/t");
  ASSERT_TRUE(loaded.addFolder(std::move(fresh)));
  next = 8192;
  EXPECT_FALSE(loaded.getNextFolderId(&n));
  const size_t before = loaded.size();
  EXPECT_FALSE(loaded.addFolder(std::make_unique<QelwqFolderInfo>(0)));  // none free
  EXPECT_EQ(loaded.size(), before);
}

TEST_F(FileCabinetFolders, RecordRoundTripsAndDuplicatesAreRefused) {
  QelwqFolderList list;
  auto r = folderRecord(4100, "/srv/in");
  r->DataFileName = 3;
  r->UserString = "ab";
  r->DataFormat = 1;
  r->DocDescFile = 1;
  r->NextDocId = 77;
  r->DLLName = "/lib/x.so";
  r->DLLParam = "p";
  r->DLLExtension = "OUT";
  r->DLLFormat = 1018;
  r->EXEName = "/bin/app";
  r->EXEParam = "%F %C";
  r->EXEWorkDir = "/w";
  r->EXEWait = 1;
  r->EXECheckRC = 1;
  r->EXETimeout = 9;
  r->ReceiptNotification = 1;
  r->NotificationList = "a,b";
  ASSERT_TRUE(list.addFolder(std::move(r)));
  EXPECT_FALSE(list.addFolder(folderRecord(4100, "/other")));  // already there: nothing written
  std::string target;
  ASSERT_EQ(reg().getString(qelwq::folderKey(4100), "TargetDirectory", &target), qelreg::kOk);
  EXPECT_EQ(target, "/srv/in");
  std::vector<qelreg::ValueInfo> values;
  ASSERT_EQ(reg().values(qelwq::folderKey(4100), &values), qelreg::kOk);
  EXPECT_EQ(values.size(), 19u);

  QelwqFolderList loaded;
  ASSERT_TRUE(loaded.initList());
  const QelwqFolderInfo* f = loaded.find(4100);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->FolderDesc.FolderID, 4100u);
  EXPECT_EQ(qeldf::comment(f->FolderDesc), "Inbox 4100");
  EXPECT_EQ(f->NextDocId, 77u);
  EXPECT_EQ(f->DLLExtension, "OUT");
  EXPECT_EQ(f->EXEParam, "%F %C");
  EXPECT_EQ(f->EXETimeout, 9u);
  EXPECT_EQ(f->NotificationList, "a,b");
  EXPECT_EQ(f->EXEWait, 1u);

  // A rewrite that fails half-way leaves the key as it was (one transaction).
  loaded.find(4100)->UserString = "zz";
  loaded.find(4100)->EXETimeout = 1;
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "EXETimeout";
  });
  EXPECT_FALSE(loaded.modifyFolder(4100));
  qelreg::Registry::setFaultHook(nullptr);
  std::string user;
  ASSERT_EQ(reg().getString(qelwq::folderKey(4100), "UserString", &user), qelreg::kOk);
  EXPECT_EQ(user, "ab");
  EXPECT_TRUE(loaded.modifyFolder(4100));
  EXPECT_FALSE(loaded.modifyFolder(4999));
}

TEST_F(FileCabinetFolders, BrokenKeysAreSkippedAndTheLoadGoesOn) {
  for (uint32_t n : {12u, 4096u, 4097u, 4098u, 4099u}) {
    ASSERT_TRUE(qelwq::writeFolderKey(*folderRecord(n, "/t")));
  }
  ASSERT_EQ(reg().deleteValue(qelwq::folderKey(4096), "NotificationList"), qelreg::kOk);
  ASSERT_EQ(reg().setString(qelwq::folderKey(4097), "DataFormat", "1"), qelreg::kOk);  // not a DWORD
  ASSERT_EQ(reg().setBinary(qelwq::folderKey(4098), "FolderDesc", "x", 1), qelreg::kOk);
  ASSERT_EQ(reg().createKey(qelreg::joinKey(kQelwqFolderListKey, "notanumber")), qelreg::kOk);
  QelwqFolderList list;
  ASSERT_TRUE(list.initList());
  EXPECT_NE(list.find(12), nullptr);  // a key named "12" is folder 12
  EXPECT_EQ(list.find(4096), nullptr);
  EXPECT_EQ(list.find(4097), nullptr);
  EXPECT_EQ(list.find(4098), nullptr);
  EXPECT_NE(list.find(4099), nullptr);  // after the broken ones in enumeration order
  EXPECT_EQ(list.size(), 2u);
  const std::string trace = traceText();
  EXPECT_NE(trace.find("folder 4096 skipped: value NotificationList"), std::string::npos);
  EXPECT_NE(trace.find("folder 4097 skipped: value DataFormat"), std::string::npos);

  reg().deleteTree(kQelwqFileCabinetKey);
  QelwqFolderList none;
  EXPECT_FALSE(none.initList());
  EXPECT_NE(traceText().find("registry : open error"), std::string::npos);
}

TEST_F(FileCabinetFolders, DeletesRemoveKeysFirst) {
  QelwqFolderList list;
  for (uint32_t n : {4096u, 4097u, 4098u}) ASSERT_TRUE(list.addFolder(folderRecord(n, "/t")));
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view) {
    return op == qelreg::Op::DeleteTree && key.find("4097") != std::string_view::npos;
  });
  EXPECT_FALSE(list.deleteFolder(4097));
  EXPECT_NE(list.find(4097), nullptr);  // kept while its key stays
  EXPECT_TRUE(list.deleteAllFolder());
  EXPECT_EQ(list.size(), 1u);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_TRUE(list.deleteAllFolder());
  EXPECT_EQ(list.size(), 0u);
  std::vector<std::string> keys;
  reg().subkeys(kQelwqFolderListKey, &keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(list.deleteFolder(4096));
}

}  // namespace
