// The functional unit's life cycle: a start failing at each step is undone in reverse order and
// logged; pause polls the session count; shutdown during a pause; duplicate folders.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qelreg.h"
#include "qelwfiol.h"
#include "qelwffld.h"
#include "qelwjtctl.h"
#include "qelwjtfix.h"
#include "qelwj.h"
#include "qelwmfu.h"

namespace {

using Calls = std::vector<std::string>;

// Stands in for the manager's window: it keeps what the controller reports and answers its
// questions from preset values, so a test can check messages, questions and timer state
// afterwards.
struct FakeView : QelwmFuView {
  std::vector<std::string> log;
  // One entry for each time the question is asked, holding the lines of that question; a size of 1
  // therefore means the user was asked once.
  std::vector<std::vector<std::string>> duplicates;
  // True continues the start despite duplicate folders, false cancels it; set it before start().
  bool answer = true;
  // Just a flag, no real timer runs: the tests play the ticks by calling checkSessions()
  // themselves.
  bool timer = false;
  int folderRefills = 0;
  void putMsg(const std::string& text) override { log.push_back(text); }
  // The log checks compare with these wordings, not with the string table; 443 is shortened here.
  // An id outside the four gives "?", which makes a log comparison fail visibly.
  std::string text(int id) override {
    switch (id) {
      case 440: return "Process started";
      case 441: return "Process start failed";
      case 442: return "Process stopped";
      case 443: return "cancelled";
    }
    return "?";
  }
  bool confirmDuplicates(const std::vector<std::string>& lines) override {
    duplicates.push_back(lines);
    return answer;
  }
  void showFolders() override { ++folderRefills; }
  void startPauseTimer() override { timer = true; }
  void stopPauseTimer() override { timer = false; }
};

class LifeCycleTest : public ::testing::Test {
 protected:
  // The memset must come first, since it would wipe the pointers set below it. options_ then
  // points at members of the same fixture, so they live as long as it does.
  void SetUp() override {
    std::memset(&options_, 0, sizeof options_);
    options_.registryUsable = 1;
    // startFU must receive this 4, and it must still be 4 after a successful start.
    options_.PreferedFUHandle = 4;
    options_.fioList = &fioList_;
    options_.folderList = &folderList_;
    options_.endpointList = &endpoints_;
    fioList_.initList();
  }

  // Every outside call is recorded; result[step] is what the step answers.
  QelwmFuCalls fakes(bool realStateMachine = false) {
    QelwmFuCalls c;
    // The buffer is filled even when the step is told to fail, so the check for a null fudrBuffer
    // after a FUDR failure also covers a step that left data behind. The ten bytes are the length
    // startFU expects.
    c.makeFUDR = [this](const QelwmOptions&, std::vector<uint8_t>* out) {
      calls_.push_back("FUDR");
      out->assign(10, 7);
      return result("FUDR");
    };
    // With the real state machine, jInit and jTerm are still recorded but pass on to qelwjInit and
    // qelwjTerm, and results_ has no say over jInit. The other steps stay faked.
    if (!realStateMachine) {
      c.jInit = [this](QelwmOptions* o) {
        calls_.push_back("jInit");
        EXPECT_NE(o->fudrBuffer, nullptr);
        return result("jInit");
      };
      c.jTerm = [this] { calls_.push_back("jTerm"); };
    } else {
      c.jInit = [this](QelwmOptions* o) { calls_.push_back("jInit"); return qelwjInit(o); };
      c.jTerm = [this] { calls_.push_back("jTerm"); qelwjTerm(); };
    }
    c.uInit = [this](QelwSessionProc, const uint8_t*, const QelwEndpointList* e,
                     QelwMessageCallback cb) {
      calls_.push_back("uInit");
      EXPECT_EQ(e, &endpoints_);
      EXPECT_NE(cb, nullptr);
      return result("uInit");
    };
    c.post = [this] { calls_.push_back("post"); return result("post"); };
    // Checks that the controller passes the very buffer published in options_, with its length of
    // 10. Writing 9 to the handle shows that the controller works on a copy, because the start
    // test still finds 4 in options_.
    c.startFU = [this](const uint8_t* f, uint16_t n, uint32_t* h) {
      calls_.push_back("startFU");
      EXPECT_EQ(f, options_.fudrBuffer);
      EXPECT_EQ(n, 10);
      EXPECT_EQ(*h, 4u);
      *h = 9;  // not kept
      return result("startFU");
    };
    c.stopFU = [this] { calls_.push_back("stopFU"); };
    c.uTerm = [this] { calls_.push_back("uTerm"); };
    // Each poll takes the next number from counts_, and an exhausted list answers 0, meaning that
    // no session is left. With {2, 1, 0} the third poll is the first to report none.
    c.sessionCount = [this] {
      calls_.push_back("count");
      const int n = counts_.empty() ? 0 : counts_.front();
      if (!counts_.empty()) counts_.erase(counts_.begin());
      return n;
    };
    return c;
  }
  // A step without an entry succeeds with 0, so a test names just the step that is to fail.
  int result(const std::string& step) {
    auto it = results_.find(step);
    return it == results_.end() ? 0 : it->second;
  }
  // The state common to every way of ending. 501 and 507 are enabled while running too, so 502,
  // 524 and 503 are the ids that tell stopped from running. 504 is left to the callers.
  void expectStopped(const QelwmFuController& fu, const char* what) {
    EXPECT_FALSE(fu.running()) << what;
    EXPECT_EQ(options_.running, 0) << what;
    EXPECT_EQ(options_.fudrBuffer, nullptr) << what;
    EXPECT_EQ(options_.fudrLength, 0u) << what;
    for (int id : {501, 502, 507, 524}) EXPECT_TRUE(fu.menus().enabled(id)) << what << " " << id;
    EXPECT_FALSE(fu.menus().enabled(503)) << what;
  }

  QelwmOptions options_;
  QelwfFioList fioList_;
  QelwfFolderList folderList_;
  QelwEndpoint endpoint_{11010, 0, 1};
  QelwEndpointList endpoints_{&endpoint_, 1};
  FakeView view_;
  Calls calls_;
  std::map<std::string, int> results_;
  std::vector<int> counts_;
};

// A failed jInit is still followed by jTerm, while a failed uInit gets no uTerm and a failed
// startFU gets no stopFU. For example, when post answers 6, uInit has already succeeded, so uTerm
// and then jTerm run. start() returns 0 whatever the step's code was.
TEST_F(LifeCycleTest, EachFailingStepIsUndoneInReverseOrderAndLogged) {
  struct Case {
    const char* step;
    int rc;
    Calls calls;
    std::vector<std::string> log;
  } cases[] = {
      {"FUDR", 3, {"FUDR"}, {"Process start failed"}},
      {"jInit", 105, {"FUDR", "jInit", "jTerm"}, {"Process start failed"}},
      {"jInit", 101, {"FUDR", "jInit", "jTerm"}, {"Process start failed"}},
      {"jInit", -1, {"FUDR", "jInit", "jTerm"}, {"Process start failed"}},
      {"jInit", 2001, {"FUDR", "jInit", "jTerm"}, {}},  // no repository cabinet gives a text
      {"uInit", 1016, {"FUDR", "jInit", "uInit", "jTerm"}, {"Process start failed"}},
      {"post", 6, {"FUDR", "jInit", "uInit", "post", "uTerm", "jTerm"}, {"Process start failed"}},
      {"startFU", 1016, {"FUDR", "jInit", "uInit", "post", "startFU", "uTerm", "jTerm"},
       {"Process start failed"}},
  };
  for (const Case& c : cases) {
    calls_.clear();
    view_.log.clear();
    // Replaces the whole map, so the failure of the previous case does not carry over. options_ is
    // shared by all cases, so anything a failed start leaves in it would reach the next one.
    results_ = {{c.step, c.rc}};
    QelwmFuController fu(&options_, &view_, fakes());
    fu.built();
    EXPECT_EQ(fu.start(), 0) << c.step;
    EXPECT_EQ(calls_, c.calls) << c.step << " " << c.rc;
    EXPECT_EQ(view_.log, c.log) << c.step << " " << c.rc;
    expectStopped(fu, c.step);
    calls_.clear();
  }
}

// Of the five start steps, FUDR and post have no closing call, so shutdown makes three: stopFU,
// uTerm, jTerm.
TEST_F(LifeCycleTest, StartSetsTheMenusAndShutdownUndoesIt) {
  QelwmFuController fu(&options_, &view_, fakes());
  fu.built();
  EXPECT_FALSE(fu.menus().enabled(504));
  ASSERT_EQ(fu.start(), 1);
  EXPECT_EQ(calls_, (Calls{"FUDR", "jInit", "uInit", "post", "startFU"}));
  EXPECT_EQ(view_.log, std::vector<std::string>{"Process started"});
  EXPECT_TRUE(fu.running());
  EXPECT_EQ(options_.PreferedFUHandle, 4u);
  for (int id : {502, 508, 524, 528, 529}) EXPECT_FALSE(fu.menus().enabled(id)) << id;
  for (int id : {501, 503, 504, 507}) EXPECT_TRUE(fu.menus().enabled(id)) << id;
  calls_.clear();
  fu.shutdown();
  EXPECT_EQ(calls_, (Calls{"stopFU", "uTerm", "jTerm"}));
  EXPECT_EQ(view_.log.back(), "Process stopped");
  expectStopped(fu, "shutdown");
  EXPECT_FALSE(fu.menus().enabled(504));
  // Shutdown while stopped calls nothing and logs nothing.
  calls_.clear();
  view_.log.clear();
  fu.shutdown();
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(view_.log.empty());
}

// The flag is cleared before the controller is created and built() sets the menus. Start is then
// disabled while 508 stays available.
TEST_F(LifeCycleTest, StartWithoutUsableRegistryIsDisabled) {
  options_.registryUsable = 0;
  QelwmFuController fu(&options_, &view_, fakes());
  fu.built();
  EXPECT_FALSE(fu.menus().enabled(502));
  EXPECT_TRUE(fu.menus().enabled(508));
}

// pause() stops the functional unit at once but leaves uTerm and jTerm until a poll reports no
// session. Until then the controller counts as running, and 504 stays enabled so that the wait can
// be cut short.
TEST_F(LifeCycleTest, PauseWaitsForTheLastSession) {
  QelwmFuController fu(&options_, &view_, fakes());
  fu.built();
  ASSERT_EQ(fu.start(), 1);
  calls_.clear();
  counts_ = {2, 1, 0};
  EXPECT_EQ(fu.pause(), 1);
  EXPECT_EQ(calls_, Calls{"stopFU"});
  EXPECT_TRUE(view_.timer);
  EXPECT_FALSE(fu.menus().enabled(503));
  EXPECT_TRUE(fu.menus().enabled(504));
  // These two ticks consume the counts 2 and 1, so nothing may end yet; the tick after the checks
  // gets 0 and finishes the pause.
  fu.checkSessions();
  fu.checkSessions();
  EXPECT_TRUE(fu.running());
  EXPECT_EQ(view_.log.back(), "Process started");
  fu.checkSessions();
  EXPECT_EQ(calls_, (Calls{"stopFU", "count", "count", "count", "uTerm", "jTerm"}));
  EXPECT_EQ(view_.log.back(), "Process stopped");
  EXPECT_FALSE(view_.timer);
  expectStopped(fu, "pause");
  EXPECT_FALSE(fu.menus().enabled(504));
  for (int id : {502, 508, 524, 528, 529}) EXPECT_TRUE(fu.menus().enabled(id)) << id;
  EXPECT_EQ(fu.pause(), 1);  // stopped: nothing
  EXPECT_FALSE(view_.timer);
}

TEST_F(LifeCycleTest, ShutdownDuringAPauseStopsTheTimerWithoutASecondStop) {
  QelwmFuController fu(&options_, &view_, fakes());
  fu.built();
  ASSERT_EQ(fu.start(), 1);
  counts_ = {3};
  fu.pause();
  fu.checkSessions();
  // Drops the stopFU recorded by pause(), so a second one made by shutdown() would show up in the
  // next comparison.
  calls_.clear();
  fu.shutdown();
  EXPECT_EQ(calls_, (Calls{"uTerm", "jTerm"}));
  EXPECT_FALSE(view_.timer);
  EXPECT_EQ(view_.log.back(), "Process stopped");
  expectStopped(fu, "shutdown in pause");
  // counts_ is empty by now, so a poll would answer 0 and record "count"; the unchanged call list
  // shows that the tick does not even poll.
  fu.checkSessions();  // a late tick does nothing
  EXPECT_EQ(calls_, (Calls{"uTerm", "jTerm"}));
}

// Real cabinets of the state machine's tests: two offer folder 100, the first in the list wins.
class FolderListTest : public LifeCycleTest {
 protected:
  // The cabinets must be registered before the base SetUp runs, because its initList() loads the
  // registered list. Their order matters as well: file comes before print, so file's folder 100 is
  // the one kept.
  void SetUp() override {
    qelwjt::reset();
    qelreg::Registry::machine().deleteTree(kQelwfListKey);
    qelwjtest::registerCabinets({qelwjtest::kSys, qelwjtest::kFile, qelwjtest::kPrint});
    qelwjt::Script sys;
    sys.folders = {qelwjt::folder(30000, "sys"), qelwjt::folder(30001, "err")};
    qelwjt::setScript("sys", sys);
    qelwjt::Script file;
    file.folders = {qelwjt::folder(100, "A"), qelwjt::folder(5, "Inbox")};
    // Lengths beyond both ends of the range: 5000 must come out as an owner of 1024 bytes and -3
    // as an empty comment.
    file.folders[1].FolderOwnerLen = 5000;  // clamped to the field
    file.folders[1].FolderCommentLen = -3;
    qelwjt::setScript("file", file);
    qelwjt::Script print;
    print.folders = {qelwjt::folder(100, "B"), qelwjt::folder(8, "Printer")};
    qelwjt::setScript("print", print);
    LifeCycleTest::SetUp();
  }
};

// The question names the folder that loses, B from the print cabinet. Only that folder is dropped,
// not its cabinet, since print's folder 8 is still in the list.
TEST_F(FolderListTest, DuplicateFolderContinueKeepsTheFirstCabinetsFolder) {
  QelwmFuController fu(&options_, &view_, fakes(true));
  fu.built();
  ASSERT_EQ(fu.start(), 1);
  ASSERT_EQ(view_.duplicates.size(), 1u);
  EXPECT_EQ(view_.duplicates[0], std::vector<std::string>{"FolderID = 100  [B]"});
  QelwfFolderInfo f;
  ASSERT_TRUE(folderList_.findFolder(100, &f));
  EXPECT_EQ(f.comment, "A");
  // nextFio(1) is the entry after the system cabinet, here the file cabinet, which must own folder
  // 100.
  EXPECT_EQ(folderList_.fioIdOf(100), fioList_.nextFio(1)->FioId);
  ASSERT_TRUE(folderList_.findFolder(5, &f));
  EXPECT_EQ(f.owner.size(), 1024u);
  EXPECT_EQ(f.comment, "");
  EXPECT_TRUE(folderList_.contains(8));
  EXPECT_TRUE(folderList_.contains(30001));
  fu.shutdown();
}

// Cancelling makes jInit itself fail, so uInit is not reached and the log gets text 443 instead of
// 441.
TEST_F(FolderListTest, DuplicateFolderCancelEndsTheStartWithAnEmptyList) {
  view_.answer = false;
  QelwmFuController fu(&options_, &view_, fakes(true));
  fu.built();
  EXPECT_EQ(fu.start(), 0);
  EXPECT_EQ(calls_, (Calls{"FUDR", "jInit", "jTerm"}));
  EXPECT_EQ(view_.log, std::vector<std::string>{"cancelled"});
  EXPECT_EQ(folderList_.count(), 0u);
  EXPECT_GE(view_.folderRefills, 1);
  expectStopped(fu, "cancel");
  // Both the failed jInit and the jTerm after it could close the cabinet; it must be closed
  // exactly once.
  EXPECT_EQ(qelwjt::countCalls("file", "TermFIO"), 1);
}

TEST_F(FolderListTest, SystemCabinetFailureSaysTheStartFailed) {
  // Changes a copy of the script and stores it back, so the folders set in SetUp stay and
  // InitFIO's answer is the one difference.
  qelwjt::Script sys = qelwjt::script("sys");
  sys.initFio = 230;
  qelwjt::setScript("sys", sys);
  QelwmFuController fu(&options_, &view_, fakes(true));
  fu.built();
  EXPECT_EQ(fu.start(), 0);
  EXPECT_EQ(view_.log, std::vector<std::string>{"Process start failed"});
  expectStopped(fu, "system cabinet");
}

}  // namespace
