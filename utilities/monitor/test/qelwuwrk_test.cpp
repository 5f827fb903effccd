// The worker against the client library's scripted unit (in this process, on the real session
// layer): the error list parsed, retry and delete with their results per record, a cancel from
// the first result, the handle renewed after a restart of the unit, and the records whose copy
// succeeded but whose deletions failed (results 3 and 4), which a later retry, also by a new
// worker, finishes without copying again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qelwdmsg.h"
#include "qelwusink.h"
#include "qelwudlv.h"
#include "qelwuwrk.h"
#include "qelxsfake.h"
#include "qelxslm.h"

namespace {

using namespace qelwu;
using qelxsfake::CommandFault;
using qelxsfake::Fault;
using qelxsfake::Unit;

// Drives the worker with requests and compares the results a Recorder collects with what is left
// in the unit's folders. The unit and the registry are shared by the whole process, so the fixture
// clears faults, documents and remembered deliveries before it starts a new worker. A test parks
// documents with their records, scripts faults by command and occurrence, passes a request and its
// Recorder to the worker, and blocks in wait() until that request ends. Set-up finishes with
// renew(), so a test body starts with the handle the unit gives at that moment.
constexpr int kHfu = 23;
uint16_t g_port = 0;

class Env : public ::testing::Environment {
 public:
  // The unit has to listen before the library is initialized and used. A failed ASSERT returns
  // from here at once, so the later steps are skipped.
  void SetUp() override {
    g_port = qelxsfake::freePort();
    ASSERT_EQ(0, Unit::instance().start(g_port, kHfu, "Varnok Test"));
    int detail = 0;
    ASSERT_EQ(0, qelxsInitializeD(&detail));
    qelxsSetTimeOut(5);
  }
  // Reverse order of SetUp: the library ends its sessions while the unit can still answer.
  void TearDown() override {
    int detail = 0;
    qelxsTerminateD(&detail);
    Unit::instance().stop();
  }
};
// Registration happens during static initialization, ahead of RUN_ALL_TESTS as gtest requires.
// gtest owns the Env and deletes it, so this pointer must not be deleted.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env);

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unit().setFault(Fault::None);
    unit().setCommandFaults({});
    unit().clearDocs();
    reg().deleteTree(kDeliveredKey);
    worker_ = std::make_unique<Worker>(reg());
    worker_->start();
    renew();
  }
  // Ends the worker while rec_, whose address its requests carry, still exists.
  void TearDown() override { worker_.reset(); }
  static Unit& unit() { return Unit::instance(); }
  static qelreg::Registry& reg() { return qelreg::Registry::machine(); }

  // The request is asynchronous, so wait() is what makes the handle available to the next call. A
  // failed ASSERT here leaves this helper but does not by itself stop the calling test.
  void renew() {
    ServerInfo local;
    worker_->renewServer(local, &rec_);
    ASSERT_EQ(rec_.wait(kRenewServer).rc, 0);
  }
  // An undelivered document in 30001 and its record in 30002 naming destination dest.
  void park(int errorDoc, int record, uint32_t dest) {
    unit().addDoc(kErrorDocumentFolder, qelxsfake::Doc{errorDoc, "", "scan", {{1011, "data"}}});
    // Tab-separated fields, counted from 0: a time in 0, 1 to 4 empty, the destination in 5, the
    // record number in 6, the error document in 7 and the message in 8.
    unit().addDoc(kErrorMessageFolder,
                  qelxsfake::Doc{record, "", "20261219041500\t\t\t\t\t" + std::to_string(dest) +
                                                 "\t" + std::to_string(record) + "\t" +
                                                 std::to_string(errorDoc) + "\tfailed",
                                 {}});
  }
  // Sorted by record number, because the tests script faults by occurrence: the second copy must
  // belong to the second parked record. EXPECT is used since gtest's ASSERT cannot return from a
  // function with a value. Listing also drops remembered deliveries that match no listed record,
  // so a call here can change the registry.
  std::vector<DocInfo> listed() {
    worker_->errorList(&rec_);
    EXPECT_EQ(rec_.wait(kErrorList).rc, 0);
    std::vector<DocInfo> records = worker_->errorRecords();
    std::sort(records.begin(), records.end(),
              [](const DocInfo& a, const DocInfo& b) { return a.recordId < b.recordId; });
    return records;
  }
  std::vector<int> ids(uint32_t folder) {
    std::vector<int> out;
    for (const auto& d : unit().docs(folder)) out.push_back(d.id);
    return out;
  }

  qelwutest::Recorder rec_;
  std::unique_ptr<Worker> worker_;
};

TEST_F(WorkerTest, ListsAndParsesTheRecordsOfTheErrorMessageFolder) {
  park(501, 601, 4096);
  // A text without tabs must still give a record: the whole text becomes the message and the
  // destination stays 0.
  unit().addDoc(kErrorMessageFolder, qelxsfake::Doc{602, "", "no tabs here", {}});
  const auto records = listed();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].recordId, 601u);
  EXPECT_EQ(records[0].destinationFolderId, 4096u);
  EXPECT_EQ(records[0].errorDocumentId, 501u);
  EXPECT_EQ(records[0].message, "failed");
  // The creation time is that of the document in the unit, not the first field of its text, which
  // park() sets to 20261219041500.
  EXPECT_EQ(records[0].recordCreated, "20261218120000");
  EXPECT_EQ(records[1].message, "no tabs here");
  EXPECT_EQ(records[1].destinationFolderId, 0u);
  const ServerInfo s = worker_->server();
  EXPECT_EQ(s.hFU, kHfu);
  EXPECT_EQ(s.running, 1);
  EXPECT_EQ(s.FUName, "Varnok Test");
  EXPECT_EQ(s.ErrorMessageFolder, kErrorMessageFolder);
  EXPECT_LE(s.HostName.size(), 15u);
}

TEST_F(WorkerTest, RetryGivesAResultPerRecordAndLeavesTheFailedOneInBothFolders) {
  park(501, 601, 10);
  park(502, 602, 11);
  park(503, 603, 12);
  // Refuses the second copy with detail 4. Copies run in list order, so 601 and 603 arrive in
  // folders 10 and 12, while 602 fails and folder 11 stays empty.
  unit().setCommandFaults({CommandFault{QELWD_TAG_COPY_DOC, 2, Fault::NackCommand, 4}});
  worker_->retry(listed(), &rec_);
  // The request as a whole ends with 0 although one record failed; the failure's code and detail
  // are found in that record's own result.
  EXPECT_EQ(rec_.wait(kRetryRequest).rc, 0);
  EXPECT_EQ(rec_.results(), (std::vector<int>{kDone, kCopyFailed, kDone}));
  EXPECT_EQ(rec_.all()[1].rc, QELXS_RC_NACK);
  EXPECT_EQ(rec_.all()[1].detail, 4);
  EXPECT_EQ(ids(kErrorMessageFolder), std::vector<int>{602});
  EXPECT_EQ(ids(kErrorDocumentFolder), std::vector<int>{502});
  EXPECT_EQ(unit().docs(10).size(), 1u);
  EXPECT_EQ(unit().docs(11).size(), 0u);
  EXPECT_EQ(unit().docs(12).size(), 1u);
}

TEST_F(WorkerTest, ACancelFromTheFirstResultCancelsEveryFollowingRecord) {
  for (int i = 0; i < 5; ++i) park(501 + i, 601 + i, 10);
  // Runs while the first result is being reported, so the flag is set before the second record is
  // begun. Of five records one is done and four are reported as cancelled, and those four stay in
  // the unit.
  rec_.onResult = [this](const WorkResult& r) {
    if (r.result == kDone) worker_->requestCancel();
  };
  worker_->retry(listed(), &rec_);
  EXPECT_EQ(rec_.wait(kRetryRequest).rc, 0);
  EXPECT_EQ(rec_.results(), (std::vector<int>{kDone, kCancelled, kCancelled, kCancelled, kCancelled}));
  EXPECT_EQ(ids(kErrorMessageFolder).size(), 4u);
  // The flag is cleared: the next retry runs whole.
  rec_.onResult = nullptr;
  // Lists the four records left over. With the callback still set, the first success would cancel
  // the other three again.
  worker_->retry(listed(), &rec_);
  rec_.wait(kRetryRequest);
  EXPECT_EQ(ids(kErrorMessageFolder).size(), 0u);
}

TEST_F(WorkerTest, DeleteTakesRecordAndDocumentAndReportsTheLastCall) {
  park(501, 601, 10);
  park(502, 602, 10);
  // Each record takes two deletions, the record first and then its document. Deletions 1 and 2
  // remove 601 and 501; the third, for record 602, is refused, and document 502 stays with it.
  unit().setCommandFaults({CommandFault{QELWD_TAG_DELETE_DOC, 3, Fault::NackCommand, 9}});
  worker_->remove(listed(), &rec_);
  const auto done = rec_.wait(kDeleteRequest);
  EXPECT_EQ(rec_.results(), (std::vector<int>{kDone, kRecordDeleteFailed}));
  // Unlike a retry, a delete request ends with the code of its last call, here the refused
  // deletion.
  EXPECT_EQ(done.rc, QELXS_RC_NACK);
  EXPECT_EQ(ids(kErrorMessageFolder), std::vector<int>{602});
  EXPECT_EQ(ids(kErrorDocumentFolder), std::vector<int>{502});
  EXPECT_EQ(unit().commandCount(QELWD_TAG_COPY_DOC), 0);
}

// Result 3: the copy arrived, the record could not be deleted. The document stays in 30001
// (the record still names it); a later retry, by a worker started afresh, deletes both without
// a second copy.
TEST_F(WorkerTest, ARecordWhoseDeletionFailedIsNeverCopiedAgain) {
  park(501, 601, 10);
  // The first deletion after the copy is that of the record, so refusing it produces result 3.
  unit().setCommandFaults({CommandFault{QELWD_TAG_DELETE_DOC, 1, Fault::NackCommand, 4}});
  const auto records = listed();
  worker_->retry(records, &rec_);
  rec_.wait(kRetryRequest);
  EXPECT_EQ(rec_.results(), std::vector<int>{kRecordDeleteFailed});
  EXPECT_EQ(unit().docs(10).size(), 1u);
  EXPECT_EQ(ids(kErrorMessageFolder), std::vector<int>{601});
  EXPECT_EQ(ids(kErrorDocumentFolder), std::vector<int>{501});
  // The stage is kept in the registry and not in the worker, which is how it outlives the restart
  // below.
  EXPECT_EQ(deliveredStage(reg(), records[0]), kCopied);

  // The utility restarts.
  worker_.reset();
  // The old worker is reset beforehand; assigning directly would construct the second one while
  // the first still existed.
  worker_ = std::make_unique<Worker>(reg());
  worker_->start();
  renew();
  unit().setCommandFaults({});
  qelwutest::Recorder again;
  worker_->retry(listed(), &again);
  again.wait(kRetryRequest);
  EXPECT_EQ(again.results(), std::vector<int>{kDone});
  // The first retry did copy, so this expects a count that covers the second retry alone. The
  // single document in folder 10 confirms it from the other side.
  EXPECT_EQ(unit().commandCount(QELWD_TAG_COPY_DOC), 0);
  EXPECT_EQ(unit().docs(10).size(), 1u);
  EXPECT_TRUE(ids(kErrorMessageFolder).empty());
  EXPECT_TRUE(ids(kErrorDocumentFolder).empty());
  // Once both deletions succeed, the remembered stage is removed as well.
  EXPECT_EQ(deliveredStage(reg(), records[0]), kNotDelivered);
}

// Result 4: copied and the record deleted, the document not. A later retry of the record (also
// by a new worker) only deletes the document.
TEST_F(WorkerTest, ADocumentWhoseDeletionFailedIsOnlyDeletedLater) {
  park(501, 601, 10);
  // The second deletion is that of the document, so the record is already gone when the fault
  // strikes.
  unit().setCommandFaults({CommandFault{QELWD_TAG_DELETE_DOC, 2, Fault::NackCommand, 4}});
  const auto records = listed();
  worker_->retry(records, &rec_);
  rec_.wait(kRetryRequest);
  EXPECT_EQ(rec_.results(), std::vector<int>{kDocumentDeleteFailed});
  EXPECT_TRUE(ids(kErrorMessageFolder).empty());
  EXPECT_EQ(ids(kErrorDocumentFolder), std::vector<int>{501});

  worker_.reset();
  worker_ = std::make_unique<Worker>(reg());
  worker_->start();
  renew();
  unit().setCommandFaults({});
  qelwutest::Recorder again;
  // Record 601 is no longer in 30002 and a new listing could not return it, so the records saved
  // before the first retry are passed again.
  worker_->retry(records, &again);
  again.wait(kRetryRequest);
  EXPECT_EQ(again.results(), std::vector<int>{kDone});
  EXPECT_EQ(unit().commandCount(QELWD_TAG_COPY_DOC), 0);
  // One deletion, for the document; the record is not deleted a second time.
  EXPECT_EQ(unit().commandCount(QELWD_TAG_DELETE_DOC), 1);
  EXPECT_EQ(unit().docs(10).size(), 1u);
  EXPECT_TRUE(ids(kErrorDocumentFolder).empty());
}

TEST_F(WorkerTest, AMemoryOfAnotherRecordOfTheSameNumberCountsForNothingAndIsDropped) {
  // A remembered delivery belongs to a record number together with its creation time. This one
  // shares number 601 with the record parked below but has another time; the next has the unit's
  // time but a number that is not listed.
  DocInfo old;
  old.recordId = 601;
  old.recordCreated = "20200101000000";
  ASSERT_TRUE(rememberDelivered(reg(), old, kCopied));
  DocInfo gone;
  gone.recordId = 999;
  gone.recordCreated = "20261218120000";
  ASSERT_TRUE(rememberDelivered(reg(), gone, kCopied));
  park(501, 601, 10);
  const auto records = listed();  // drops both: 601 is another record now, 999 is not listed
  std::vector<qelreg::ValueInfo> left;
  reg().values(kDeliveredKey, &left);
  EXPECT_TRUE(left.empty());
  worker_->retry(records, &rec_);
  rec_.wait(kRetryRequest);
  EXPECT_EQ(rec_.results(), std::vector<int>{kDone});
  EXPECT_EQ(unit().docs(10).size(), 1u);  // copied: the old memory did not stop it
}

TEST_F(WorkerTest, AStaleHandleIsRenewedForListRetryAndDelete) {
  park(501, 601, 10);
  park(502, 602, 10);
  // The unit now answers to handle 33 while the worker still holds 23, so its next call is refused
  // as stale. The parked documents survive the restart.
  ASSERT_EQ(unit().restart(kHfu + 10), 0);
  auto records = listed();  // 10000/1, one capability query, a second list
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(worker_->server().hFU, kHfu + 10);  // the server record keeps the new handle

  // A second restart makes the handle just renewed stale too, so the retry has to renew it by
  // itself; the third restart does the same for the delete.
  ASSERT_EQ(unit().restart(kHfu + 20), 0);
  worker_->retry({records[0]}, &rec_);
  rec_.wait(kRetryRequest);
  EXPECT_EQ(rec_.results(), std::vector<int>{kDone});

  ASSERT_EQ(unit().restart(kHfu + 30), 0);
  qelwutest::Recorder del;
  worker_->remove({records[1]}, &del);
  EXPECT_EQ(del.wait(kDeleteRequest).rc, 0);
  EXPECT_EQ(del.results(), std::vector<int>{kDone});
  EXPECT_EQ(worker_->server().hFU, kHfu + 30);
  // The unit is shared with the other tests, and some of them expect kHfu.
  unit().restart(kHfu);
}

TEST_F(WorkerTest, BusyWhileTheErrorListIsAsked) {
  park(501, 601, 10);
  // Holds the answer back for 500 ms, longer than the nominal 40 x 10 ms of polling below, so the
  // request is still open while busy() is read.
  unit().setCommandFaults({CommandFault{QELWD_TAG_LIST_FOLDER_DOC, 1, Fault::Delay, 0, "", 500}});
  EXPECT_FALSE(worker_->busy());
  worker_->errorList(&rec_);
  bool sawBusy = false;
  // Polls because the worker's thread takes up the request some time after errorList() returns.
  for (int i = 0; i < 40 && !sawBusy; ++i) {
    sawBusy = worker_->busy();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(sawBusy);  // a timer round is skipped now
  EXPECT_EQ(rec_.wait(kErrorList).rc, 0);
  // Read directly after wait(), so the worker has to clear its busy state before it reports the
  // end of the request.
  EXPECT_FALSE(worker_->busy());
}

TEST_F(WorkerTest, FailuresEndTheRequestWithTheLibrarysCode) {
  // A fault of the whole unit rather than of one counted command, so the error list and the folder
  // list are both refused.
  unit().setFault(Fault::NackCommand, 0x80);
  worker_->errorList(&rec_);
  const auto r = rec_.wait(kErrorList);
  EXPECT_EQ(r.rc, QELXS_RC_NACK);
  EXPECT_EQ(r.detail, 0x80);
  worker_->folderList(&rec_);
  EXPECT_EQ(rec_.wait(kFolderList).rc, QELXS_RC_NACK);
  // A failed request must not mark the list as loaded; the successful one below does.
  EXPECT_FALSE(worker_->folderListLoaded());
  unit().setFault(Fault::None);
  worker_->folderList(&rec_);
  EXPECT_EQ(rec_.wait(kFolderList).rc, 0);
  EXPECT_TRUE(worker_->folderListLoaded());
}

}  // namespace
