// The log and trace dialogs' model: the writability test as a table, the OK of both dialogs,
// and Log On / Log Off switching the real operation log into the chosen file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qeldftest.h"
#include "qelwl.h"
#include "qelwmlgd.h"

namespace {

// A file that can't be opened reads as "" too, so an empty result doesn't show that the file is
// there; the test pairs it with exists() for that.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat looks at the name itself and doesn't follow a link, so a dangling link would count as
// existing while its target would not.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

QelwmOptions blank() {
  QelwmOptions o;
  std::memset(&o, 0, sizeof o);
  return o;
}

}  // namespace

TEST(LogDialog, TheWritabilityTestOpensAsTheLogDoes) {
  const std::string dir = qeldftest::freshDir("writable");
  // The unnamed stream is destroyed at the end of the statement, so the text is on file before the
  // path is tried.
  std::ofstream(dir + "old.log") << "kept";
  std::ofstream(dir + "target.log") << "";
  ASSERT_EQ(::symlink((dir + "target.log").c_str(), (dir + "link.log").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "nowhere.log").c_str(), (dir + "dangling.log").c_str()), 0);
  std::ofstream(dir + "readonly.log") << "";
  ::chmod((dir + "readonly.log").c_str(), 0400);
  struct Case {
    std::string name;
    bool accepted;
  };
  // The name of 300 letters is refused as too long: common Linux file systems allow 255 bytes for
  // one name.
  std::vector<Case> cases = {
      {dir + "new.log", true},          {dir + "old.log", true},
      {dir + "missing/x.log", false},   {dir, false},
      {dir + "link.log", false},        {dir + "dangling.log", false},
      {"", false},                      {dir + std::string(300, 'l'), false},
  };
  // Root may write despite mode 0400, so this refusal can be expected only of an ordinary user.
  if (::geteuid() != 0) cases.push_back({dir + "readonly.log", false});
  for (const Case& c : cases) {
    QelwmOptions o = blank();
    // A marker: a refused path must leave the earlier one in place, an accepted one replaces it.
    std::strcpy(o.logPath, "before");
    const int rc = qelwmAcceptLogPath(c.name, &o);
    EXPECT_EQ(rc, c.accepted ? 0 : QELWM_TXT_BAD_LOG_FILE) << c.name;
    EXPECT_STREQ(o.logPath, c.accepted ? c.name.c_str() : "before") << c.name;
  }
  // The new file exists, empty, before any line is written; an old one keeps its contents;
  // the dangling link created nothing.
  EXPECT_TRUE(exists(dir + "new.log"));
  EXPECT_EQ(fileText(dir + "new.log"), "");
  EXPECT_EQ(fileText(dir + "old.log"), "kept");
  EXPECT_FALSE(exists(dir + "nowhere.log"));
}

TEST(LogDialog, TheTraceDialogKeepsItsFileOnceALevelIsSet) {
  const std::string dir = qeldftest::freshDir("trace");
  QelwmOptions o = blank();
  // With all options zero the stored level is 0, which the dialog shows as 4; a stored 2 is shown
  // as 2 below.
  EXPECT_EQ(qelwmTraceDialogLevel(o), 4);
  EXPECT_TRUE(qelwmTracePathEditable(o));
  // A refused path must not store the level 2 passed with it, or the path would be locked without
  // a usable file.
  EXPECT_EQ(qelwmAcceptTracePath(dir + "missing/t.txt", 2, &o), QELWM_TXT_BAD_TRACE_FILE);
  EXPECT_EQ(o.traceDialogLevel, 0);
  ASSERT_EQ(qelwmAcceptTracePath(dir + "t.txt", 2, &o), 0);
  EXPECT_EQ(std::string(o.tracePath), dir + "t.txt");
  EXPECT_EQ(qelwmTraceDialogLevel(o), 2);
  EXPECT_FALSE(qelwmTracePathEditable(o));
}

TEST(LogDialog, LogOnWritesOperationLinesIntoTheChosenFileAndLogOffStopsThem) {
  const std::string dir = qeldftest::freshDir("log");
  QelwmOptions o = blank();
  std::vector<std::string> calls;
  QelwmLogCalls fake;
  fake.setPath = [&](const char* p) { calls.push_back(std::string("path ") + p); return 0; };
  fake.setSwitch = [&](int on) { calls.push_back("switch " + std::to_string(on)); return 0; };
  // This call leaves the first "switch 0" in calls, ahead of what Log On adds.
  qelwmLogOffWith(fake);  // also without an earlier Log On
  ASSERT_EQ(qelwmAcceptLogPath(dir + "ops.log", &o), 0);
  qelwmLogOnWith(o, fake);
  // The path has to come before "switch 1", so that the log is never on without its chosen file.
  EXPECT_EQ(calls, (std::vector<std::string>{"switch 0", "path " + dir + "ops.log", "switch 1"}));

  // The real logging library.
  qelwmLogOnWith(o, QelwmLogCalls::real());
  qelwlLogMsg(0, "session-while-on", 1, 2, 0, 7, "", 0);
  // The same message call follows with another text, so only the switch can account for its
  // absence from the file.
  qelwmLogOffWith(QelwmLogCalls::real());
  qelwlLogMsg(0, "session-while-off", 1, 2, 0, 7, "", 0);
  const std::string text = fileText(dir + "ops.log");
  EXPECT_NE(text.find("session-while-on"), std::string::npos) << text;
  EXPECT_EQ(text.find("session-while-off"), std::string::npos) << text;
}
