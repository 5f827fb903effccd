// qelwltest.cpp - trace and log lines: format, level filter, sink, log file, paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qelwl.h"
#include "qelwlguard.h"
#include "qelwltestutil.h"

using namespace qelwltest;

namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> calls;
};

// The text is copied because it points into the line buffer of the qelwlTrace or qelwlLogMsg call
// in progress, which is gone once that call returns.
void recordSink(int level, const char* text, void* context) {
  auto* r = static_cast<Recorded*>(context);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->calls.emplace_back(level, text);
}

bool contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Level, paths, switch and sink belong to the process and outlive a test, so SetUp puts each back
// to a known value except the log path, which the tests that need it set themselves.
class Tracing : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testDirectory();
    trace_ = dir_ + "/trace.log";
    setenv("QEL_TRACE_FILE", trace_.c_str(), 1);
    // The library reads QEL_TRACE_FILE only when it opens the file. Setting the path closes the
    // current one, so the next line goes to this test's file and not to that of the test before.
    qelwlSetTracePath(nullptr);
    qelwlSetTraceLevel(3);
    qelwlSetLogSwitch(0);
    qelwlSetSink(nullptr, nullptr);
  }
  void TearDown() override {
    // The sinks' contexts are locals of the test bodies, so none may stay registered after a test.
    qelwlSetSink(nullptr, nullptr);
    qelwlSetLogSwitch(0);
    qelwlSetTraceLevel(3);
  }
  std::string dir_;
  std::string trace_;
};

TEST_F(Tracing, LineHasTimeThreadLevelModuleLineSignatureText) {
  QELWL_TRACE("qelwk", 123, "qelDfStoreDoc(int,int*,...)", 2, "%s called", "qelDfStoreDoc");
  QELWL_TRACE("qelnc", 7, "", 1, "StoreDoc failed rc = %d", 2001);
  bool whole = false;
  auto lines = readLines(trace_, &whole);
  ASSERT_TRUE(whole);
  ASSERT_EQ(lines.size(), 2u);
  // The pattern is anchored at both ends, so it also proves that nothing stands between the parts
  // or after the text.
  std::regex first(std::string("^") + kStampPattern +
                   R"(qelwk:123 qelDfStoreDoc\(int,int\*,\.\.\.\) qelDfStoreDoc called$)");
  EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
  EXPECT_NE(lines[0].find("[" + std::to_string(gettid()) + "] L2 "), std::string::npos);
  // An empty signature leaves no gap.
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(std::string("^") + kStampPattern + "qelnc:7 StoreDoc failed rc = 2001$")))
      << lines[1];
}

TEST_F(Tracing, OneCallIsOneLineWhateverTheTextHolds) {
  // The newline becomes one blank, "\r\n" two and the escape character one, while the tab stays:
  // "a b  c\td ".
  QELWL_TRACE("..\\src\\qelwmmnw.cpp", 1507, "qelwmPutMsg(char*)", 1, "%s", "a\nb\r\nc\td\x1b");
  // A null module is written as an empty name, which leaves ":0", and a null signature is left out
  // together with its blank.
  QELWL_TRACE(nullptr, 0, nullptr, 1, "%s", "null module");
  auto lines = readLines(trace_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("..\\src\\qelwmmnw.cpp:1507 qelwmPutMsg(char*) a b  c\td "),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(" :0 null module"), std::string::npos) << lines[1];
}

TEST_F(Tracing, LongLineIsCutOnACharacterBoundaryAndEndsInNewline) {
  std::string kana;
  for (int i = 0; i < 4000; ++i) kana += "\xe3\x81\x82";  // 12000 bytes of three-byte letters
  // Shifting the text by 0..3 bytes makes the cut fall on every position inside a letter.
  for (int pad = 0; pad < 4; ++pad) {
    QELWL_TRACE("qelwk", 1, "f()", 1, "%s%s", std::string(pad, 'x').c_str(), kana.c_str());
  }
  bool whole = false;
  auto lines = readLines(trace_, &whole);
  ASSERT_TRUE(whole);
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& l : lines) {
    EXPECT_LE(l.size() + 1, size_t{QELWL_MAX_LINE});
    // The cut can leave one or two bytes of a three-byte letter. finish() drops them, so a line is
    // at most two bytes short of the limit.
    EXPECT_GE(l.size() + 1, size_t{QELWL_MAX_LINE} - 2);
    EXPECT_TRUE(validUtf8(l));
  }
}

TEST_F(Tracing, LineThatJustFitsIsKeptWhole) {
  // An empty text measures everything in front of the text. The stamp has the same width for the
  // same thread and level, so the next two lines have an equally long prefix.
  QELWL_TRACE("qelwk", 1, "f()", 1, "%s", "");
  size_t prefix = readLines(trace_).at(0).size();  // the line up to its text
  // One byte is taken off for the newline. The text then fills the buffer exactly: vsnprintf
  // returns n == room, which is not a cut.
  std::string text(QELWL_MAX_LINE - 1 - prefix, 'y');
  text.back() = 'Z';
  QELWL_TRACE("qelwk", 1, "f()", 1, "%s", text.c_str());
  // Here n is room + 1, so the W is lost and the line ends in Z at the same full length.
  QELWL_TRACE("qelwk", 1, "f()", 1, "%sW", text.c_str());  // one byte too many
  auto lines = readLines(trace_);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size() + 1, size_t{QELWL_MAX_LINE});
  EXPECT_EQ(lines[1].back(), 'Z');
  EXPECT_EQ(lines[2].size() + 1, size_t{QELWL_MAX_LINE});
  EXPECT_EQ(lines[2].back(), 'Z');
}

// Lines below the operator level are written when their level is not above the trace level. Levels
// 100 and 110 skip that test, so they appear even at trace level 0.
TEST_F(Tracing, LevelFilter) {
  struct Case {
    unsigned short traceLevel;
    int level;
    bool written;
  };
  const Case cases[] = {
      {3, 1, true},   {3, 2, true},    {3, 3, true},     {3, 4, false},
      {2, 2, true},   {2, 3, false},   {1, 1, true},     {1, 2, false},
      {0, 1, false},  {0, 100, true},  {0, 110, true},   {4, 4, true},
      {static_cast<unsigned short>(65539), 3, true},  // low 16 bits of 65539 are 3
      {static_cast<unsigned short>(65539), 4, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    qelwlSetTraceLevel(c.traceLevel);
    // The file keeps the lines of earlier cases, so each needs its own mark. The closing "end"
    // keeps "case1" from being found in "case10end".
    std::string mark = "case" + std::to_string(n++) + "end";
    QELWL_TRACE("m", 1, "f()", c.level, "%s", mark.c_str());
    EXPECT_EQ(contains(readLines(trace_), " " + mark), c.written)
        << "trace level " << c.traceLevel << " line level " << c.level;
  }
  qelwlSetTraceLevel(static_cast<unsigned short>(65539));
  EXPECT_EQ(qelwlGetTraceLevel(), 3);
}

TEST_F(Tracing, OperatorAndJobLinesReachSinkAndTraceFileAtEveryLevel) {
  Recorded r;
  qelwlSetSink(recordSink, &r);
  qelwlSetTraceLevel(0);
  QELWL_TRACE("qelwkreg", 5, "f()", 100, "%s", "registry write failed");
  QELWL_TRACE("qelwjmsg", 6, "", 110, "Stored in folder %d %s", 30000, "Inbox");
  qelwlSetTraceLevel(3);
  QELWL_TRACE("qelwk", 7, "f()", 1, "not for the sink");
  QELWL_TRACE("qelwk", 8, "f()", 3, "nor this");
  // The sink runs on the calling thread before QELWL_TRACE returns, so the calls can be read here
  // without the mutex.
  ASSERT_EQ(r.calls.size(), 2u);
  // The sink gets the bare text; stamp, module, line and signature go to the trace file only.
  EXPECT_EQ(r.calls[0], std::make_pair(100, std::string("registry write failed")));
  EXPECT_EQ(r.calls[1], std::make_pair(110, std::string("Stored in folder 30000 Inbox")));
  auto lines = readLines(trace_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("L100 qelwkreg:5 f() registry write failed"), std::string::npos);
  EXPECT_NE(lines[1].find("L110 qelwjmsg:6 Stored in folder 30000 Inbox"), std::string::npos);
}

TEST_F(Tracing, LogLinesGoToSinkAlwaysAndToTheLogFileWhileTheSwitchIsOn) {
  Recorded r;
  qelwlSetSink(recordSink, &r);
  std::string log = dir_ + "/operation.log";
  ASSERT_EQ(qelwlSetLogPath(log.c_str()), 0);

  qelwlLogMsg(2, "FU01", 16, 1, 1, 30000, "Folder not found", 12);  // switch off
  // With the switch off the file is not even created, since it is opened by the first write and
  // not by setting its path.
  EXPECT_FALSE(fileExists(log));
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0], std::make_pair(int{QELWL_LEVEL_LOG},
                                       std::string("FU01 end sent command=16 tag=1 doc=30000 "
                                                   "code=12 text=Folder not found")));

  qelwlSetLogSwitch(1);
  // A null session is written as "-", doc -1 as "none" and a null text as nothing.
  qelwlLogMsg(0, nullptr, 5, 5, 0, -1, nullptr, 0);
  qelwlLogMsg(1, "FU02", 16, 100, 1, 7, "", 0);
  qelwlLogMsg(7, "FU03", 1, 2, 9, 3, "x\ny", 0);  // values outside the known ones
  // A job line goes to the log file as well, but a level 2 line does not. With the three
  // qelwlLogMsg calls made while the switch is on, that gives four lines.
  QELWL_TRACE("qelwjmsg", 1, "f()", 110, "job %d done", 4);
  QELWL_TRACE("qelwk", 1, "f()", 2, "a call is no operation line");
  qelwlSetLogSwitch(0);
  qelwlLogMsg(2, "FU01", 16, 0, 1, 30000, "", 0);  // after the switch went off

  auto lines = readLines(log);
  ASSERT_EQ(lines.size(), 4u);
  const std::string stamp = std::string("^") + kStampPattern;
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(stamp + "- command received command=5 tag=5 doc=none code=0 text=$")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(.* L0 .*)")));
  EXPECT_NE(lines[1].find("L0 FU02 message sent command=16 tag=100 doc=7 code=0 text="),
            std::string::npos);
  EXPECT_NE(lines[2].find("L0 FU03 kind7 direction9 command=1 tag=2 doc=3 code=0 text=x y"),
            std::string::npos);
  // The log file's copy has its own stamp followed by the text, without the module and signature
  // that the trace file shows.
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(stamp + "job 4 done$"))) << lines[3];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(.* L110 .*)")));

  struct stat st{};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A refused path returns -1 before anything is stored. The 5000 letters are refused because they
// reach PATH_MAX, 4096 on Linux.
TEST_F(Tracing, BadLogPathIsRefusedAndTheOldOneKept) {
  std::string log = dir_ + "/operation.log";
  ASSERT_EQ(qelwlSetLogPath(log.c_str()), 0);
  EXPECT_EQ(qelwlSetLogPath(""), -1);
  EXPECT_EQ(qelwlSetLogPath(nullptr), -1);
  EXPECT_EQ(qelwlSetLogPath(std::string(5000, 'a').c_str()), -1);
  qelwlSetLogSwitch(1);
  qelwlLogMsg(2, "FU01", 16, 0, 1, 1, "", 0);
  EXPECT_EQ(readLines(log).size(), 1u);

  // A new path while the switch is on takes the following lines.
  std::string other = dir_ + "/other.log";
  // Setting the path closes the old file but leaves the switch on, so the next line opens the new
  // file.
  ASSERT_EQ(qelwlSetLogPath(other.c_str()), 0);
  qelwlLogMsg(2, "FU01", 16, 0, 1, 2, "", 0);
  EXPECT_EQ(readLines(log).size(), 1u);
  EXPECT_EQ(readLines(other).size(), 1u);
}

TEST_F(Tracing, FilesArePrivateAndASymlinkIsNotFollowed) {
  QELWL_TRACE("m", 1, "f()", 1, "first");
  struct stat st{};
  ASSERT_EQ(stat(trace_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string victim = dir_ + "/victim";
  { FILE* f = fopen(victim.c_str(), "w"); ASSERT_NE(f, nullptr); fclose(f); }
  std::string link = dir_ + "/link.log";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  setenv("QEL_TRACE_FILE", link.c_str(), 1);
  // Without this call the descriptor already open on trace_ would be used again and the link never
  // tried.
  qelwlSetTracePath(nullptr);
  QELWL_TRACE("m", 1, "f()", 1, "through the link");
  // The setter checks only the form of the path, so a link is accepted here. Opening it fails at
  // the write because of O_NOFOLLOW, and the line is dropped.
  ASSERT_EQ(qelwlSetLogPath(link.c_str()), 0);
  qelwlSetLogSwitch(1);
  qelwlLogMsg(2, "FU01", 16, 0, 1, 1, "", 0);
  EXPECT_EQ(readFile(victim), "");
}

TEST_F(Tracing, TracePathFromEnvironmentThenProgramThenDefault) {
  std::string explicitPath = dir_ + "/explicit.log";
  qelwlSetTracePath(explicitPath.c_str());
  QELWL_TRACE("m", 1, "f()", 1, "environment wins");
  EXPECT_TRUE(contains(readLines(trace_), "environment wins"));
  EXPECT_FALSE(fileExists(explicitPath));

  std::string saved = trace_;
  unsetenv("QEL_TRACE_FILE");
  // Removing the variable has no effect on a file that is already open; setting the path again
  // makes the next write choose anew.
  qelwlSetTracePath(explicitPath.c_str());
  QELWL_TRACE("m", 1, "f()", 1, "program's path");
  EXPECT_TRUE(contains(readLines(explicitPath), "program's path"));

  std::string state = dir_ + "/state";
  const char* oldXdg = getenv("XDG_STATE_HOME");
  // Copied because the pointer from getenv may not survive the setenv below.
  std::string savedXdg = oldXdg != nullptr ? oldXdg : "";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  // A null path is stored as "", so with the variable unset as well the default below
  // XDG_STATE_HOME is used.
  qelwlSetTracePath(nullptr);
  QELWL_TRACE("m", 1, "f()", 1, "default path");
  EXPECT_TRUE(contains(readLines(state + "/quarrix-varnok/trace.log"), "default path"));
  struct stat st{};
  ASSERT_EQ(stat((state + "/quarrix-varnok").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  if (oldXdg != nullptr) setenv("XDG_STATE_HOME", savedXdg.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
  setenv("QEL_TRACE_FILE", saved.c_str(), 1);
  qelwlSetTracePath(nullptr);
}

struct TracingSink {
  int calls = 0;
};

// Of these three calls the first two reach the trace file. None reaches the sink: level 2 is not
// meant for it, and the other two are skipped because this thread is already inside a sink call.
void traceFromSink(int, const char*, void* context) {
  ++static_cast<TracingSink*>(context)->calls;
  QELWL_TRACE("sink", 1, "traceFromSink()", 2, "sink traced");
  QELWL_TRACE("sink", 2, "traceFromSink()", 100, "sink wrote an operator line");
  qelwlLogMsg(1, "FU09", 1, 1, 1, 1, "", 0);
}

TEST_F(Tracing, SinkMayTraceWithoutLoopingOrDeadlock) {
  TracingSink s;
  qelwlSetSink(traceFromSink, &s);
  QELWL_TRACE("m", 1, "f()", 100, "outer");
  qelwlSetSink(nullptr, nullptr);
  // A count above 1 would mean that a line written by the sink had called it again.
  EXPECT_EQ(s.calls, 1);
  auto lines = readLines(trace_);
  EXPECT_TRUE(contains(lines, "outer"));
  EXPECT_TRUE(contains(lines, "sink traced"));
  EXPECT_TRUE(contains(lines, "sink wrote an operator line"));
}

}  // namespace

TEST_F(Tracing, GuardMapsEachExceptionToTheLibrarysOwnCodeAndTracesIt) {
  // The two codes differ, so a mix-up of the two handlers would show in rc.
  const qelwl::GuardCodes codes{105, 101};
  struct Case {
    const char* what;
    std::function<int()> body;
    int rc;
    const char* trace;  // "" when nothing is traced
  };
  // The body's own result passes through unchanged. The thrown int shows that the second handler
  // also takes values that are not derived from std::exception.
  const Case cases[] = {
      {"result", [] { return 7; }, 7, ""},
      {"memory", []() -> int { throw std::bad_alloc(); }, 105, "memory allocation error"},
      {"other", []() -> int { throw std::runtime_error("x"); }, 101, "unexpected failure"},
      {"not an exception class", []() -> int { throw 42; }, 101, "unexpected failure"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelwl::guard("qelgt", 9, "call(int)", codes, c.body), c.rc) << c.what;
    if (c.trace[0] != '\0') {
      EXPECT_TRUE(contains(readLines(trace_), std::string("qelgt:9 call(int) ") + c.trace))
          << c.what;
    }
  }
}
