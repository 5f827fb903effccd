// qelwjses_test.cpp - sessions driven through the real session layer: the first event and
// command wait, the sequence-number rules, decode failures, time-outs per state, the shared
// error handlers and the cells without a handler. The client sends raw messages; a test looks
// into a session (and sets its state) on the session's own thread through the fixture's
// kInspect post.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qelwj.h"
#include "qelwjcb.h"
#include "qelwjtfix.h"

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::inspect;
using qelwjtest::message;
using qelwjtest::putU32;
using qelwjtest::storeDocBody;

// The fixture for tests that need a running session. Its helpers poll the operation log, because
// log lines come from other threads than the test's, and reach into a session's block through
// inspect, so that the block is read and written on the session's own thread.
class Session : public qelwjtest::SessionTest {
 protected:
  // Whether an operation-log line containing `part` arrived within timeoutMs.
  bool logged(const std::string& part, int level = 0, int timeoutMs = 3000) {
    // The check runs before the clock is looked at, so a timeoutMs of 0 still gives one look at
    // the log. A test that expects a line to be absent uses this to avoid waiting the full time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      for (const std::string& l : logLines(level))
        if (l.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // Whether `times` lines containing `part` arrived within 3 s.
  bool loggedTimes(const std::string& part, int times, int level) {
    for (int i = 0; i < 300; ++i) {
      // The count starts again in each round because the whole list is scanned again; carrying it
      // over would count one line several times.
      int n = 0;
      for (const std::string& l : logLines(level))
        if (l.find(part) != std::string::npos) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Returns the state number, -2 if the session has no block attached, or -1 if the inspection
  // never ran, in which case the EXPECT also fails the test.
  int stateOf(QelwHInst inst) {
    int state = -1;
    EXPECT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB* cb) { state = cb ? cb->state : -2; }));
    return state;
  }
  // Puts the session into a state with an open handle of the system test cabinet (0: none).
  void force(QelwHInst inst, int state, int handle = 0) {
    const QelDfEntryTable* sys = &host_.fioList().findFio(1)->entries;
    // All fields change within one inspection, so the session cannot handle a message with only
    // some of them set. Command 11001 is what later log lines show as the running command,
    // whatever the client really sent.
    ASSERT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB* cb) {
      cb->state = state;
      cb->dataHandle = handle;
      cb->sourceEntries = sys;
      cb->command = 11001;
      cb->commandSeqId = 4;
    }));
  }
};

TEST_F(Session, TheFirstEventMakesTheBlockAndOpeningWaitsForACommand) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  bool attached = false;
  ASSERT_TRUE(inspect(inst, [&](QelwInstance* rec, QelwjCB* cb) {
    // Folder and document both start at -1, not 0, and the block that inspect hands over must be
    // the very one the instance record points to.
    attached = cb != nullptr && rec->workAreaPtr == cb && cb->folderId == -1 && cb->docId == -1;
  }));
  EXPECT_TRUE(attached);
  // State 1 is command wait.
  EXPECT_EQ(stateOf(inst), 1);
}

// All steps go over one connection, so each refusal must also leave the session able to take the
// next command. The answer repeats the sequence number it was sent, even when that number is the
// reason for the refusal.
TEST_F(Session, CommandsNeedASequenceNumberAboveZeroEveryTime) {
  startHost();
  Client c;
  ASSERT_NE(openSession(c), 0);
  struct Step {
    std::vector<uint8_t> msg;
    int seq;
    int code;
    const char* text;
  };
  // No cabinet owns folder 999. A Nack 128 about the folder therefore shows that the sequence
  // number had already been accepted, while a zero is refused with 2 before the folder matters.
  std::vector<uint8_t> deleteDoc;
  putU32(deleteDoc, 999);
  putU32(deleteDoc, 1);
  std::vector<uint8_t> unknownFolder;
  putU32(unknownFolder, 999);
  const std::vector<Step> steps = {
      {message(11001, 0, storeDocBody(5)), 0, 2, "Incorrect message sequence ID."},
      {message(11002, 1, unknownFolder), 1, 128, "Incorrect folder ID."},
      {message(11002, 1, unknownFolder), 1, 128, "Incorrect folder ID."},  // 1 again is fine
      {message(11004, 0, deleteDoc), 0, 2, "Incorrect message sequence ID."},
      {message(11004, 9, deleteDoc), 9, 128, "Incorrect folder ID."},
      {message(103, 0), 0, 7, "Incorrect message sequence."},  // no command: unexpected
  };
  // The last step also carries sequence number 0 but gets 7 and not 2, because the number is
  // checked for commands only.
  for (const Step& s : steps) {
    ASSERT_TRUE(c.send(s.msg));
    Answer a;
    ASSERT_EQ(c.receive(&a), 0);
    EXPECT_EQ(a.tag, 1);
    EXPECT_EQ(a.seq, s.seq);
    EXPECT_EQ(a.nackCode, s.code);
    EXPECT_EQ(a.nackText, s.text);
  }
  // This line and the next come from the first step, the only StoreDoc in the list: it is logged
  // as received with code 0 and then ended with code 2.
  EXPECT_TRUE(logged("command received command=11001 tag=11001 doc=5 code=0"));
  EXPECT_TRUE(logged("end sent command=11001 tag=1 doc=none code=2 text=Incorrect message sequence ID."));
  // A StoreDoc refused before any cabinet was chosen ends as a store without a destination.
  EXPECT_TRUE(logged("Storing the data failed. The destination does not exist.", 110));
}

// Builds a StoreDoc body in which only the store mode and the owner length vary, so a test can
// spoil one of them and leave the rest alone.
std::vector<uint8_t> storeDocWith(uint32_t storeMode, uint32_t ownerLength) {
  std::vector<uint8_t> b;
  putU32(b, 5);
  putU32(b, 0);
  putU32(b, 0);
  b.insert(b.end(), 16, 0);
  putU32(b, 0);
  putU32(b, storeMode);
  putU32(b, ownerLength);
  // Above 1024 the length is written but no owner bytes follow. With 2000 the body announces 2000
  // bytes and holds just the closing number after it.
  b.insert(b.end(), ownerLength > 1024 ? 0 : ownerLength, 'o');
  putU32(b, 0);
  return b;
}

// Each message must be refused while it is being decoded, with a code that depends on what was
// wrong. The seven cases share one connection, so a decode failure must not end the session.
TEST_F(Session, MessagesThatDoNotDecodeAreAnsweredWithTheirNack) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  std::vector<uint8_t> retrieve;
  for (uint32_t v : {30000u, 1u, 2u, 0u, 0u}) putU32(retrieve, v);
  std::vector<uint8_t> tdb;
  for (uint32_t v : {0u, 2u, 1u, 1u, 0u}) putU32(tdb, v);
  struct Case {
    std::vector<uint8_t> msg;
    int seq;
    int code;
    const char* text;
  };
  // The first case is too short to hold a sequence number, so its answer carries 0. The last has
  // tag 102, which command wait would refuse with 7 if it decoded; the 128 shows that decoding
  // comes before the look at the state.
  const std::vector<Case> cases = {
      {{1, 2, 3, 4}, 0, 1, "Syntax error."},
      {message(11003, 3, {}, 1), 3, 1, "Syntax error."},
      {message(11003, 3, {0}), 3, 1, "Syntax error."},
      {message(11001, 4, storeDocWith(3, 0)), 4, 133, "StoreMode is incorrect."},
      {message(11001, 4, storeDocWith(1, 2000)), 4, 128, "Data format error."},
      {message(11000, 5, retrieve), 5, 131, "DataDestination is incorrect."},
      {message(102, 6, tdb), 6, 128, "The start and end flags are incorrect."},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(c.send(k.msg));
    Answer a;
    ASSERT_EQ(c.receive(&a), 0);
    EXPECT_EQ(a.tag, 1);
    EXPECT_EQ(a.seq, k.seq);
    EXPECT_EQ(a.nackCode, k.code);
    EXPECT_EQ(a.nackText, k.text);
  }
  EXPECT_EQ(stateOf(inst), 1);
}

TEST_F(Session, CommandWaitTimesOutAfterIdleTimeMax) {
  // The first limit is short and the second long, so a close within the 5 s wait points to the
  // first.
  startHost(1, 300);
  Client c;
  ASSERT_NE(openSession(c), 0);
  EXPECT_TRUE(c.waitClosed(5000));
  EXPECT_TRUE(logged("Session timeout.", 100));
  // No command had arrived, so the end line names command 0 and no document.
  EXPECT_TRUE(logged("end received command=0 tag=1 doc=none code=3"));
}

TEST_F(Session, ATimeOfZeroArmsNoTimer) {
  startHost(0, 0);
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  // The pause gives a timer wrongly armed with zero the chance to fire before the message is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(c.send(message(103, 1)));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);  // still open
  EXPECT_EQ(a.nackCode, 7);
  // A timeout of 0 looks at the log once; by now a time-out would already have been logged.
  EXPECT_FALSE(logged("Session timeout.", 100, 0));
}

TEST_F(Session, TheTimerEndsTheSessionInEveryCommandState) {
  // Both limits are off, so the timer set by hand in the loop is the only one that can end these
  // sessions.
  startHost(0, 0);
  const int states[] = {2, 3, 4, 5, 10, 11, 12, 13, 14, 15};
  // The clients stay in this vector until the test ends. A client destroyed inside the loop could
  // close its connection and end the session for another reason than the timer.
  std::vector<Client> clients(std::size(states));
  std::vector<QelwHInst> insts;
  for (size_t i = 0; i < std::size(states); ++i) {
    const QelwHInst inst = openSession(clients[i]);
    ASSERT_NE(inst, 0);
    insts.push_back(inst);
    // The cabinet gives out the lowest free number, so the ten sessions hold handles 1 to 10 as
    // long as none is released before the last is opened. The count at the end relies on that.
    const int handle = qelwjt::openHandle("sys");
    force(inst, states[i], handle);
    // The timer is set on the session's own thread, after the state and handle are in place, so it
    // cannot fire on a half-prepared session.
    ASSERT_TRUE(inspect(inst, [](QelwInstance* rec, QelwjCB*) { qelwiSetTimer(rec->sessionHandle, 1); }));
  }
  for (size_t i = 0; i < std::size(states); ++i)
    EXPECT_TRUE(clients[i].waitClosed(5000)) << "state " << states[i];
  // Every open handle was released once, by the session that held it.
  for (int h = 1; h <= static_cast<int>(std::size(states)); ++h)
    EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle " + std::to_string(h)), 1) << h;
}

TEST_F(Session, ANackWhileACommandRunsAbortsItsOpenHandleOnceAndReturnsToCommandWait) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  const int h = qelwjt::openHandle("sys");
  force(inst, 3, h);
  ASSERT_TRUE(c.send(message(1, 4, qelwjtest::nackBody(128, "no"))));
  // Waiting for the log line makes sure the Nack has reached the session before stateOf looks.
  // Without the wait the inspection could overtake the message and still see state 3.
  EXPECT_TRUE(logged("Nack received.", 100));
  EXPECT_TRUE(logged("end received command=11001 tag=1"));
  EXPECT_EQ(stateOf(inst), 1);
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle " + std::to_string(h)), 1);
  EXPECT_FALSE(qelwjt::isOpen("sys", h));

  // The cabinet handed the same number to its next caller; a command whose handle the cabinet
  // released itself (dataHandle 0) never aborts that number.
  const int other = qelwjt::openHandle("sys");
  // The first handle was released, so the lowest free number is the same one again. That makes a
  // wrong second abort visible: it would close a handle that now belongs to someone else.
  ASSERT_EQ(other, h);
  force(inst, 3, 0);
  ASSERT_TRUE(c.send(message(1, 4, qelwjtest::nackBody(128, "no"))));
  // Two lines are needed because the first Nack already left one, which a plain logged() would
  // find at once.
  EXPECT_TRUE(loggedTimes("Nack received.", 2, 100));  // the message and the post race
  EXPECT_EQ(stateOf(inst), 1);
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle " + std::to_string(h)), 1);
  EXPECT_TRUE(qelwjt::isOpen("sys", other));
}

TEST_F(Session, AnUnexpectedMessageAbortsTheOpenWalkAndAnswersNack7) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  const int h = qelwjt::openHandle("sys");
  // State 12 has a handler for tag 103, while StoreDoc (11001) falls into a cell for unexpected
  // messages. The walk is given up, and the session itself stays open in command wait.
  force(inst, 12, h);
  ASSERT_TRUE(c.send(message(11001, 4, storeDocBody(5))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, 7);
  EXPECT_EQ(a.nackText, "Incorrect message sequence.");
  EXPECT_EQ(stateOf(inst), 1);
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle " + std::to_string(h)), 1);
  // While a command runs, a further command is logged as a message, not as a new command. The
  // command in the line is the one that force() set, and the tag is the one that arrived.
  EXPECT_TRUE(logged("message received command=11001 tag=11001"));
}

TEST_F(Session, ClosingInACommandStateReleasesTheHandleAndTheBlock) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  const int h = qelwjt::openHandle("sys");
  force(inst, 14, h);
  c.close();
  // A closed connection can bring no answer, so the cabinet's call list is polled instead, for up
  // to 3 s. The check after the loop then demands exactly one abort, not just at least one.
  for (int i = 0; i < 300 && qelwjt::countCalls("sys", "AbortHandle " + std::to_string(h)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle " + std::to_string(h)), 1);
}

TEST_F(Session, AMessageInStateZeroEndsTheBlockWithoutAnAnswer) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  force(inst, 0);
  ASSERT_TRUE(c.send(message(11003, 1)));
  Answer a;
  // Getting nothing for 500 ms is the expected result, and the wait also gives the session time to
  // handle the message before it is inspected.
  EXPECT_EQ(c.receive(&a, 500), QELWUC_RC_TIMEOUT);
  bool detached = false;
  // The instance record outlives the block, so only the record is used here; the block pointer may
  // be null.
  ASSERT_TRUE(inspect(inst, [&](QelwInstance* rec, QelwjCB*) { detached = rec->workAreaPtr == nullptr; }));
  EXPECT_TRUE(detached);
  // The next event starts a new block in state 0, which a message ends again.
  ASSERT_TRUE(c.send(message(11003, 2)));
  EXPECT_EQ(c.receive(&a, 500), QELWUC_RC_TIMEOUT);
  ASSERT_TRUE(inspect(inst, [&](QelwInstance* rec, QelwjCB*) { detached = rec->workAreaPtr == nullptr; }));
  EXPECT_TRUE(detached);
}

TEST_F(Session, CellsWithoutAHandlerAreIgnoredAndTheStateKept) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  // Events with no handler in command wait: child failed, child completed, event 10, parent
  // closed.
  for (int event : {9, 8, 10, 11}) ASSERT_EQ(qelwiPutMSGtoSessionControl(inst, event, nullptr, 0, 3), 0);
  EXPECT_EQ(stateOf(inst), 1);
  // The whole row of state 6 is empty, so even a well-formed ListFolder gets no answer and changes
  // nothing.
  force(inst, 6);
  ASSERT_TRUE(c.send(message(11003, 5)));
  Answer a;
  EXPECT_EQ(c.receive(&a, 500), QELWUC_RC_TIMEOUT);
  EXPECT_EQ(stateOf(inst), 6);
}

TEST_F(Session, AChildAnswersItsNackWithKindOneAndEnds) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  // State 8 belongs to a child session. Three bytes cannot be decoded, but unlike in command wait,
  // where the session goes on after the Nack, the child closes its connection.
  force(inst, 8);
  ASSERT_TRUE(c.send({1, 2, 3}));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, 1);
  EXPECT_TRUE(c.waitClosed());
  // A child writes a "message sent" line where a command session would write an "end sent" line.
  EXPECT_TRUE(logged("message sent command=11001 tag=1 doc=none code=1 text=Syntax error."));
}

}  // namespace

namespace {

// Calls the send functions directly on the session's thread and then reads the answers in the same
// order. A send returns 1 when the message went out and 0 when the encoder refused it.
TEST_F(Session, EverySendCarriesTheSequenceNumberOfTheMessageItAnswers) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  ASSERT_TRUE(inspect(inst, [](QelwInstance* rec, QelwjCB* cb) {
    // This is the number each answer must repeat, whatever its kind.
    cb->messeqid = 7;
    cb->command = 11000;
    cb->docId = 3;
    const int result = 12;
    const qelwdDBD dbd{1011, {}};
    const Flags flags{1, 1, 1};
    const QelDfFolderDescription folder = qelwjt::folder(5, "Inbox");
    QelDfDocDescription doc;
    std::memset(&doc, 0, sizeof doc);
    EXPECT_EQ(qelwjSendAck(rec, &result), 1);
    EXPECT_EQ(qelwjSendNack(rec, 0, nullptr), 1);
    // Without a list this goes out as an ACK with tag 0 and no result, which the third answer is
    // checked for.
    EXPECT_EQ(qelwjSendAttributeList(rec, nullptr), 1);
    EXPECT_EQ(qelwjSendRequestDataTransfer(rec, nullptr), 1);
    EXPECT_EQ(qelwjSendRequestNextData(rec), 1);
    EXPECT_EQ(qelwjSendDataBlockDescription(rec, &dbd), 1);
    EXPECT_EQ(qelwjSendTransferDataBlock(rec, "abc", 3, &flags), 1);
    EXPECT_EQ(qelwjSendFolderList(rec, &folder, 1, &flags), 1);
    EXPECT_EQ(qelwjSendDocumentList(rec, &doc, 1, &flags), 1);
    // One byte above the limit of 62000. Nothing is sent, so the client sees ten answers for
    // eleven calls and the list below has no entry for this one.
    EXPECT_EQ(qelwjSendTransferDataBlock(rec, "abc", 62001, &flags), 0);  // refused by the encoder
    cb->state = 8;  // a child ends nothing in the operation log
    EXPECT_EQ(qelwjSendAck(rec, nullptr), 1);
    // Back to command wait, so that the session does not go on as a child after the inspection.
    cb->state = 1;
  }));
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {0, 0},   {100, 0}, {103, 0},
                                                     {101, 0}, {102, 0}, {102, 0}, {102, 0}, {0, 0}};
  for (size_t i = 0; i < expected.size(); ++i) {
    Answer a;
    ASSERT_EQ(c.receive(&a), 0) << i;
    EXPECT_EQ(a.tag, expected[i].first) << i;
    EXPECT_EQ(a.seq, 7) << i;
    if (i == 0) EXPECT_TRUE(a.hasResult && a.result == 12);
    if (i == 1) EXPECT_EQ(a.nackText, "");
    if (i == 2) EXPECT_FALSE(a.hasResult);
  }
  EXPECT_TRUE(logged("end sent command=11000 tag=0 doc=3 code=0"));
  EXPECT_TRUE(logged("end sent command=11000 tag=1 doc=3 code=0 text="));
  EXPECT_TRUE(logged("message sent command=11000 tag=101 doc=3"));
  EXPECT_TRUE(logged("message sent command=11000 tag=0 doc=3"));  // the child's ACK
}

}  // namespace

namespace {

TEST_F(Session, AnEventForAnInstanceWithoutARecordIsLostAndSaysSo) {
  startHost();
  uint8_t msg[8] = {0x4b, 0x2b, 0, 0, 1, 0, 0, 0};  // ListFolder, sequence 1
  // The session procedure is called straight from the test with an instance number that was never
  // opened. It returns 1 both for a message and for an event without data, and only the log tells
  // of the loss.
  EXPECT_EQ(qelwjSessionProc(987654, QELWI_MSG_RECV, msg, sizeof msg, 0), 1);
  EXPECT_EQ(qelwjSessionProc(987654, QELWI_MSG_TIMEOUT, nullptr, 0, 3), 1);
  EXPECT_TRUE(logged("Incorrect instance handle.", 100));
}

}  // namespace

namespace {

TEST_F(Session, ANewCommandStartsFromClearedFields) {
  startHost();
  Client c;
  const QelwHInst inst = openSession(c);
  ASSERT_NE(inst, 0);
  const QelDfEntryTable* sys = &host_.fioList().findFio(1)->entries;
  // Fills the block with leftovers as if from an earlier command, including a sequence number of
  // 50 that is higher than the next one sent.
  ASSERT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB* cb) {
    cb->sourceEntries = sys;
    cb->destinationEntries = sys;
    cb->storedDocId = 4;
    cb->exportHandle = 9;
    cb->destinationFolderId = 5;
    cb->pullDataHandle = 3;
    cb->folderId = 30000;
    cb->docId = 2;
    cb->commandSeqId = 50;
  }));
  std::vector<uint8_t> unknownFolder;
  putU32(unknownFolder, 999);
  ASSERT_TRUE(c.send(message(11002, 1, unknownFolder)));  // accepted: the sequence starts again
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, 128);
  bool cleared = false;
  // The command fails on its folder, but its own values are already in the block: folder 999,
  // command 11002 and sequence number 1. The other fields must be back at their start values, with
  // -1 for the document.
  ASSERT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB* cb) {
    cleared = cb->sourceEntries == nullptr && cb->destinationEntries == nullptr &&
              cb->storedDocId == 0 && cb->exportHandle == 0 && cb->destinationFolderId == 0 &&
              cb->pullDataHandle == 0 && cb->folderId == 999 && cb->docId == -1 &&
              cb->dataHandle == 0 && cb->command == 11002 && cb->commandSeqId == 1;
  }));
  EXPECT_TRUE(cleared);
  // Handle 0 means that none is open, so ending the command must not pass it to the cabinet.
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle 0"), 0);
}

}  // namespace
