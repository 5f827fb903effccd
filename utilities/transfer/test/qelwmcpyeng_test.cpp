// The transfer engine against the client library's scripted unit, which serves as both the
// source (reached by its address) and the local document manager (the zero SLMID): staging in
// 30000, parking in 30001 with records in 30002, the tracked staged copies across failures and
// exits, the relayed pull failures, the file-system mode and a pause mid-pass.
#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qelwdmsg.h"
#include "qelwmcpyeng.h"
#include "qelwmcpyrc.h"
#include "qelwmcpyreg.h"
#include "qelwmcpystg.h"
#include "qelwmcpytrc.h"
#include "qelwmcpywrk.h"
#include "qelwu.h"
#include "qelxstestenv.h"

namespace {

using namespace qelwmcpy;
using qelxsfake::CommandFault;
using qelxstest::kHfu;
using qelxstest::unit;

// Runs the engine's copy pass against the scripted unit and judges it by what is left behind:
// document counts per folder, log rows, command counts and the staged entries in the registry. A
// test installs definitions with use(), puts documents in folder 5, may script command faults, and
// then calls pass(). A second pass() shows how the work resumes from the persisted entries. The
// control flags and the status hook let a test pause or stop the engine from inside a pass. This
// sink collects the log rows under its mutex, and has() looks for a row whose contents match
// exactly.
struct Rows : LogSink {
  std::mutex m;
  std::vector<LogRow> rows;
  void AddLog(const LogRow& row) override {
    std::lock_guard<std::mutex> lk(m);
    rows.push_back(row);
  }
  bool has(const std::string& contents) {
    std::lock_guard<std::mutex> lk(m);
    for (const LogRow& r : rows)
      if (r.contents == contents) return true;
    return false;
  }
};

// Records what the engine reports, without a lock, so a test that runs the engine on another
// thread has to join that thread before it reads these vectors.
struct Seen : EngineObserver {
  std::vector<std::string> status;
  std::vector<int> images;
  // Runs inside SetStatus, on the engine's own call, so a test can change the control flags at an
  // exact point of a pass.
  std::function<void(const std::string&)> onStatus;
  int requests = 0;
  void SetStatus(const std::string& text) override {
    status.push_back(text);
    if (onStatus) onStatus(text);
  }
  void SelectTransfer(size_t, const TransferInfo&) override {}
  void DeSelectTransfer(size_t, const TransferInfo&) override {}
  void DeSelectAllTransfer() override {}
  void SetTransferImage(size_t, const TransferInfo&, int image) override { images.push_back(image); }
  void RequestDefinition() override { ++requests; }
};

// Turns a script such as "11006@2=nack:131" into a fault: the second 11006 command is answered
// with NACK 131. A text that does not parse fails the test but still returns a default fault,
// because EXPECT does not leave the function.
CommandFault fault(const std::string& text) {
  CommandFault f;
  EXPECT_TRUE(qelxsfake::parseCommandFault(text, &f)) << text;
  return f;
}

class EngineTest : public ::testing::Test {
 protected:
  // The staged entries live in the machine registry, which outlasts the fixture. Without the
  // deleteTree an entry left by one test would be taken up by the first pass of the next.
  void SetUp() override {
    qelxstest::resetUnit();
    control_.running = true;
    control_.localHFU = kHfu;
    qelreg::Registry::machine().deleteTree(std::string(kDtuKey) + "\\Staged");
  }
  void TearDown() override { qelxstest::resetUnit(); }

  // The source address is the unit's own port, so one unit plays both ends and count() can see
  // source, staging and destination folders alike. An empty list gives a definition without
  // destinations.
  TransferInfo definition(std::vector<uint32_t> dests) {
    TransferInfo t;
    t.SlmId = qelxstest::slmOf(qelxstest::unitPort());
    t.hFU = kHfu;
    t.FUName = "source";
    t.FolderId = 5;
    t.FolderComment = "inbox";
    for (uint32_t d : dests) t.destinations.push_back({d, "dest" + std::to_string(d)});
    return t;
  }
  // ASSERT returns from this helper only, so after a failed store the test itself goes on.
  void use(std::vector<TransferInfo> defs) { ASSERT_EQ(0, settings_.setTransfers(defs)); }
  // The document is added without an id, so the number is read back from the last document of
  // folder 5.
  int addSourceDoc(const std::string& data) {
    qelxsfake::Doc d;
    d.owner = "scanner";
    d.blocks.push_back({1011, data});
    unit().addDoc(5, d);
    return unit().docs(5).back().id;
  }
  size_t count(int folder) { return unit().docs(folder).size(); }
  // Gives 0 for a pass that ran to its end, even if documents failed on the way, and 1 for one cut
  // short by an exit.
  int pass() { return engine_.qelwcProcessCopyDocument(); }
  // Loads through a fresh store each time, so it shows what is persisted in the registry and not
  // what the engine holds in memory.
  std::vector<StagedEntry> staged() {
    std::vector<StagedEntry> e;
    StagedStore(qelreg::Registry::machine()).load(&e);
    return e;
  }

  // The order of these members matters: settings_ and engine_ take references to the ones above
  // them, so they are built last and destroyed first.
  Rows rows_;
  Seen seen_;
  WorkerControl control_;
  Settings settings_{qelreg::Registry::machine(), &rows_};
  Engine engine_{settings_, control_, rows_, seen_, qelreg::Registry::machine()};
};

TEST_F(EngineTest, OneDestinationEmptiesTheSourceAndLeavesTheStagingFolderEmpty) {
  use({definition({10})});
  addSourceDoc("one");
  addSourceDoc("two");
  EXPECT_EQ(0, pass());
  EXPECT_EQ(0u, count(5));
  EXPECT_EQ(0u, count(30000));
  EXPECT_EQ(2u, count(10));
  EXPECT_TRUE(staged().empty());
  EXPECT_TRUE(rows_.has(engineText(61242)));
  EXPECT_EQ(1, settings_.transfers()[0].State);
  EXPECT_EQ(2, unit().commandCount(QELWD_TAG_RETRIEVE_DOC));
  EXPECT_EQ(0, pass());  // nothing left: nothing fetched again
  EXPECT_EQ(2u, count(10));
  EXPECT_EQ(2, unit().commandCount(QELWD_TAG_RETRIEVE_DOC));
}

TEST_F(EngineTest, MiddleDestinationFailingParksOneDocumentWithOneRecordAndTheThirdIsCopied) {
  use({definition({10, 11, 12})});
  const int source = addSourceDoc("doc");
  // Destinations are copied in the order of the definition, so the second 11006 is the copy to
  // folder 11.
  unit().setCommandFaults({fault("11006@2=nack:131")});
  EXPECT_EQ(0, pass());
  EXPECT_EQ(1u, count(10));
  EXPECT_EQ(0u, count(11));
  EXPECT_EQ(1u, count(12));
  // The staged copy was moved, not copied, into 30001: it is gone from 30000 although one
  // destination failed.
  EXPECT_EQ(0u, count(30000));
  ASSERT_EQ(1u, count(30001));
  ASSERT_EQ(1u, count(30002));
  const int parked = unit().docs(30001)[0].id;
  const std::string record = unit().docs(30002)[0].comment;
  std::vector<std::string> fields;
  size_t at = 0;
  // Splits at each tab and keeps empty fields, so "a\t\tb" gives "a", "" and "b". The text after
  // the last tab is added behind the loop, which makes nine fields out of eight tabs.
  for (size_t tab; (tab = record.find('\t', at)) != std::string::npos; at = tab + 1)
    fields.push_back(record.substr(at, tab - at));
  fields.push_back(record.substr(at));
  // Has to be an ASSERT, since the checks below index up to fields[8].
  ASSERT_EQ(9u, fields.size()) << record;
  EXPECT_EQ("source", fields[1]);
  EXPECT_EQ("127.0.0.1", fields[2]);
  EXPECT_EQ("inbox", fields[4]);
  EXPECT_EQ("11", fields[5]);
  EXPECT_EQ(std::to_string(source), fields[6]);
  EXPECT_EQ(std::to_string(parked), fields[7]);
  EXPECT_EQ(RCtoString(QELXS_RC_NACK, 131, kOpCopyDoc, kTargetManager), fields[8]);
  EXPECT_TRUE(staged().empty());
}

TEST_F(EngineTest, FailedMoveIntoTheErrorFolderStoresNoRecordAndKeepsTheStagedCopyTracked) {
  use({definition({10, 11})});
  addSourceDoc("doc");
  // Two faults are needed: the first fails the copy to folder 10, the second then refuses the move
  // of the staged copy to 30001. Each names one occurrence, so the next pass meets neither.
  unit().setCommandFaults({fault("11006@1=nack:131"), fault("11007@1=nack:5")});
  EXPECT_EQ(0, pass());
  EXPECT_EQ(0u, count(30002));
  EXPECT_EQ(1u, count(30000));
  EXPECT_EQ(1u, count(11));
  ASSERT_EQ(1u, staged().size());
  // The flag tells the next pass that the source document is already gone and only the open
  // destination is left.
  EXPECT_TRUE(staged()[0].sourceDeleted);
  // The next pass retries the failed destination from the staged copy, fetching nothing.
  EXPECT_EQ(0, pass());
  EXPECT_EQ(1u, count(10));
  // Still one: the destination that succeeded in the first pass is not copied to again.
  EXPECT_EQ(1u, count(11));
  EXPECT_EQ(0u, count(30000));
  EXPECT_TRUE(staged().empty());
  EXPECT_EQ(1, unit().commandCount(QELWD_TAG_RETRIEVE_DOC));
}

TEST_F(EngineTest, SourceDeleteRefusedWithNack4IsRetriedNextPassWithoutANewFetch) {
  use({definition({10})});
  addSourceDoc("doc");
  unit().setCommandFaults({fault("11004@1=nack:4")});
  EXPECT_EQ(0, pass());
  EXPECT_EQ(1u, count(5));
  EXPECT_EQ(1u, count(30000));
  // Nothing goes to a destination while the source document still exists. The refused delete holds
  // the whole distribution back, and the staged copy waits in 30000.
  EXPECT_EQ(0u, count(10));
  ASSERT_EQ(1u, staged().size());
  EXPECT_TRUE(rows_.has(RCtoString(QELXS_RC_NACK, 4, kOpDeleteDoc, kTargetServer)));
  EXPECT_EQ(0, pass());
  EXPECT_EQ(0u, count(5));
  EXPECT_EQ(0u, count(30000));
  EXPECT_EQ(1u, count(10));
  EXPECT_TRUE(staged().empty());
  EXPECT_EQ(1, unit().commandCount(QELWD_TAG_RETRIEVE_DOC));
  // One store over both passes shows that the retry used the staged copy already there instead of
  // staging the document again.
  EXPECT_EQ(1, unit().commandCount(QELWD_TAG_STORE_DOC));
}

TEST_F(EngineTest, ExitAfterTheSourceDeleteLeavesTheCopiesToTheNextStart) {
  use({definition({10})});
  addSourceDoc("doc");
  // The copy command gets no answer, so pass() stays blocked in it until the connection is closed
  // from the other thread.
  unit().setCommandFaults({fault("11006@1=silent")});
  std::thread exitSoon([&] {
    while (unit().silenced() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Set before the forced close, so the flag is already true when the blocked call returns and
    // the pass ends as an exit.
    control_.stop = true;
    qelxsForceClose();
  });
  EXPECT_EQ(1, pass());
  exitSoon.join();
  EXPECT_EQ(0u, count(5));
  EXPECT_EQ(0u, count(10));
  // The entry outlives the exit. With the source document already deleted, the staged copy is what
  // the document can still be delivered from.
  ASSERT_EQ(1u, staged().size());
  // A new start: another engine over the same registry finishes the copy.
  WorkerControl again;
  again.running = true;
  again.localHFU = kHfu;
  // Needs a control block of its own because control_.stop stays set. Settings and registry are
  // shared, and the registry is where this engine finds the entry.
  Engine next(settings_, again, rows_, seen_, qelreg::Registry::machine());
  EXPECT_EQ(0, next.qelwcProcessCopyDocument());
  EXPECT_EQ(1u, count(10));
  EXPECT_EQ(0u, count(30000));
  EXPECT_TRUE(staged().empty());
}

TEST_F(EngineTest, PullRefusedBySourceGivesTheRelayedRowAndSkipsTheDefinitionsNextDocument) {
  use({definition({10})});
  addSourceDoc("one");
  addSourceDoc("two");
  unit().setCommandFaults({fault("11001@1=nack:4:Nack received")});
  EXPECT_EQ(0, pass());
  // The source's NACK 4 comes back through the staging store, so the row names the store operation
  // and the staging target, with the detail 2004 instead of 4.
  EXPECT_TRUE(rows_.has(RCtoString(QELXS_RC_NACK, 2004, kOpStoreDoc, kTargetStaging)));
  // One retrieve for two documents: after the refusal the second one is not tried in this pass.
  EXPECT_EQ(1, unit().commandCount(QELWD_TAG_RETRIEVE_DOC));
  EXPECT_EQ(2u, count(5));
  EXPECT_EQ(0u, count(30000));
  EXPECT_TRUE(staged().empty());
  EXPECT_EQ(0, pass());  // the next pass takes both
  EXPECT_EQ(2u, count(10));
}

TEST_F(EngineTest, StoppedSourceGivesState2AndItsRow) {
  TransferInfo t = definition({10});
  // Nothing listens on a free port, so the connection itself fails and the listing ends with
  // QELXS_RC_NO_UNIT.
  t.SlmId = qelxstest::slmOf(qelxsfake::freePort());
  use({t});
  EXPECT_EQ(0, pass());
  EXPECT_EQ(2, settings_.transfers()[0].State);
  ASSERT_FALSE(seen_.images.empty());
  EXPECT_EQ(kRowImageListFailed, seen_.images.back());
  EXPECT_TRUE(rows_.has(RCtoString(QELXS_RC_NO_UNIT, 0, kOpListFolderDoc, kTargetServer)));
}

TEST_F(EngineTest, EntriesWithoutTheirStagedCopyAreDroppedAndWithoutTheirDefinitionParked) {
  use({definition({10})});
  StagedStore store(qelreg::Registry::machine());
  StagedEntry gone;  // its staged copy was parked by the manager at its start
  // Same address and folder as the installed definition, so this entry has its definition and
  // lacks only the document: no 999 exists in 30000.
  gone.SlmId = definition({}).SlmId;
  gone.FolderId = 5;
  gone.sourceDocId = 41;
  gone.sourceDeleted = true;
  gone.docId = 999;
  gone.destinations = {{10, DestState::Pending}};
  ASSERT_EQ(qelreg::kOk, store.save(&gone));
  qelxsfake::Doc d;
  d.blocks.push_back({1011, "orphan"});
  unit().addDoc(30000, d);
  StagedEntry orphan = gone;  // its definition (folder 6) was deleted
  // The copy was taken after gone was saved, so it carries that entry's key. Zero makes the second
  // save a separate entry.
  orphan.key = 0;
  orphan.FolderId = 6;
  orphan.docId = unit().docs(30000).back().id;
  // Only the pending destination may get a record, which is why one record in 30002 is expected
  // and not two.
  orphan.destinations = {{10, DestState::Done}, {11, DestState::Pending}};
  ASSERT_EQ(qelreg::kOk, store.save(&orphan));
  EXPECT_EQ(0, pass());
  EXPECT_TRUE(rows_.has(engineText(61450)));
  EXPECT_TRUE(staged().empty());
  EXPECT_EQ(0u, count(10));
  EXPECT_EQ(0u, count(30000));
  ASSERT_EQ(1u, count(30001));
  ASSERT_EQ(1u, count(30002));
  const std::string record = unit().docs(30002)[0].comment;
  // Checks the end of the record: destination 11, source document 41, the number of the parked
  // copy and the reason text.
  EXPECT_NE(std::string::npos, record.find("\t11\t41\t" + std::to_string(unit().docs(30001)[0].id) +
                                           "\t" + engineText(61454)))
      << record;
}

TEST_F(EngineTest, DefinitionWithoutDestinationIsNeverRun) {
  use({definition({})});
  addSourceDoc("doc");
  EXPECT_EQ(0, pass());
  EXPECT_TRUE(rows_.has(engineText(61398)));
  // The definition is turned down before the source is asked for a document, so folder 5 keeps its
  // one.
  EXPECT_EQ(0, unit().commandCount(QELWD_TAG_RETRIEVE_DOC));
  EXPECT_EQ(1u, count(5));
}

TEST_F(EngineTest, PauseMidPassFinishesTheCurrentDocument) {
  use({definition({10})});
  for (int i = 0; i < 3; ++i) addSourceDoc("doc" + std::to_string(i));
  // Clears running from within the pass, while a document is being stored. Only the start of the
  // text is compared, so the status may carry more behind it.
  seen_.onStatus = [&](const std::string& text) {
    if (text.find(engineText(61241)) == 0) control_.running = false;  // Pause while storing
  };
  EXPECT_EQ(0, pass());
  // The document in hand is carried through to its destination and out of 30000. The other two of
  // the three stay in the source for a later pass.
  EXPECT_EQ(1u, count(10));
  EXPECT_EQ(2u, count(5));
  EXPECT_EQ(0u, count(30000));
}

TEST_F(EngineTest, CredentialsGoOnlyWithAUserAndNoPasswordIsTraced) {
  const std::string secret = "pw-Transfer#77";
  // The account is created on the unit, so the first pass can log on with it and the second, with
  // another password, is refused.
  ASSERT_EQ(0, qelwuAccountAdd("puller", secret.c_str()));
  TransferInfo t = definition({10});
  t.UserId = "puller";
  t.Password = secret;
  use({t});
  addSourceDoc("doc");
  EXPECT_EQ(0, pass());
  EXPECT_EQ(1u, count(10));
  t.Password = "wrong-password-1";
  use({t});
  addSourceDoc("doc2");
  EXPECT_EQ(0, pass());
  EXPECT_TRUE(rows_.has(RCtoString(QELXS_RC_SLM, QELXS_DETAIL_AUTHENTICATION, kOpListFolderDoc,
                                   kTargetServer)));
  // A password without a user is kept, not sent: the session opens without credentials.
  t.UserId.clear();
  t.Password = "kept-not-sent-5";
  use({t});
  // Drops the authentication row of the pass before, which would otherwise make the EXPECT_FALSE
  // below fail.
  rows_.rows.clear();
  EXPECT_EQ(0, pass());
  // "doc2" was left in the source by the refused logon and is copied now, which makes two.
  EXPECT_EQ(2u, count(10));
  EXPECT_FALSE(rows_.has(RCtoString(QELXS_RC_SLM, QELXS_DETAIL_AUTHENTICATION, kOpListFolderDoc,
                                    kTargetServer)));
  const char* traceFile = std::getenv("QEL_TRACE_FILE");
  // Without a trace file the searches below would prove nothing, so the test ends here.
  ASSERT_NE(nullptr, traceFile);
  const std::string trace = qelxstest::readFile(traceFile);
  EXPECT_EQ(std::string::npos, trace.find(secret));
  EXPECT_EQ(std::string::npos, trace.find("kept-not-sent-5"));
  EXPECT_EQ(std::string::npos, trace.find("wrong-password-1"));
}

TEST_F(EngineTest, FileSystemModeReplacesTheFilesWholeOverTwoPasses) {
  const std::string dir = qelxstest::scratch("files");
  std::filesystem::create_directories(dir);
  // In this mode a definition runs without destinations: OwnerName is the directory and Comment
  // the start of the file name.
  TransferInfo t = definition({});
  t.FileSystem = 1;
  t.OwnerName = dir;
  t.Comment = "scan";
  use({t});
  const int id = addSourceDoc("first data");
  EXPECT_EQ(0, pass());
  char name[32];
  // Document 7 would become "/scan0007.tif". The slash joins the name to dir, and name + 1 below
  // skips it for the comparison with the directory entry.
  std::snprintf(name, sizeof name, "/scan%04d.tif", id);
  EXPECT_EQ("first data", qelxstest::readFile(dir + name));
  unit().clearDocs();
  qelxsfake::Doc d;
  d.id = id;
  // Same id but shorter data. Writing over the old file without cutting it would leave
  // "seconddata", so the read below shows that the file was replaced whole.
  d.blocks.push_back({1011, "second"});
  unit().addDoc(5, d);
  EXPECT_EQ(0, pass());
  EXPECT_EQ("second", qelxstest::readFile(dir + name));
  EXPECT_EQ(1u, count(5));  // neither stored nor deleted
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    EXPECT_EQ(name + 1, entry.path().filename().string());
  }
  // One file after two passes: the second made no file under another name and left no temporary
  // one.
  EXPECT_EQ(1u, files);

  struct Bad {
    std::string owner, comment;
  };
  // Two directories that cannot be used (relative, missing) and four names that cannot: with a
  // separator, the parent directory, a control character, and 300 characters, longer than a file
  // name may be.
  const Bad bad[] = {{"relative/dir", "scan"}, {dir + "/missing", "scan"}, {dir, "a/b"},
                     {dir, ".."},              {dir, "tab\there"},       {dir, std::string(300, 'x')}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.owner + " " + b.comment);
    // Each case has to produce its own row, so the rows of the case before are removed.
    rows_.rows.clear();
    t.OwnerName = b.owner;
    t.Comment = b.comment;
    use({t});
    EXPECT_EQ(0, pass());
    EXPECT_TRUE(rows_.has(engineText(61399)));
  }
}

TEST_F(EngineTest, WorkerWithoutDefinitionsAsksForOneAndClearsRunning) {
  use({});
  Worker worker(engine_, settings_, control_, seen_);
  worker.start();
  // Waits up to 300 times 10 ms, about 3 seconds, for the worker to clear the flag that SetUp set.
  for (int i = 0; i < 300 && control_.running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Has to come before the checks, since the worker thread writes to seen_ without a lock.
  worker.stopAndJoin();
  EXPECT_FALSE(control_.running);
  EXPECT_EQ(1, seen_.requests);
  ASSERT_FALSE(seen_.status.empty());
  EXPECT_EQ(engineText(61205), seen_.status.back());
  EXPECT_EQ(0, control_.threadCount);
}

}  // namespace
