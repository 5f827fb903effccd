// Options in the registry (ranges, missing values, a refused write), the texts of result codes,
// the trace files (directory of the installation, switching at the size limit, whole lines
// from several threads), the state-controls table and the result log as CSV.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qelres.h"
#include "qelwuapp.h"
#include "qelwuopt.h"
#include "qelwutxt.h"
#include "qelwutrc.h"

namespace {

using namespace qelwu;

// QEL_TEST_TMP must be set: getenv gives null for a missing variable, and a std::string can't be
// built from null.
std::string scratch() { return std::getenv("QEL_TEST_TMP"); }

// Binary mode keeps line ends as they were written, which the CSV comparison needs. A file that
// can't be opened gives an empty string, so a trace file not yet written counts as size 0.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The registry, the trace, the fault hook and the language are shared by the whole process, so the
// fixture resets them around each test.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qelres::setLanguage(qelres::Language::English);
    // Values saved by an earlier test would otherwise still be there, and the first load below
    // expects no key at all.
    reg().deleteTree(kUtilityKey);
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early, before its own reset of the hook. Without this line the
    // refusal would carry over into later tests.
    qelreg::Registry::setFaultHook(nullptr);
    Trace::instance().close();
    qelres::resetLanguage();
  }
  static qelreg::Registry& reg() { return qelreg::Registry::machine(); }
};

TEST_F(OptionsTest, LoadGivesDefaultsAndFalseUntilEveryValueIsThere) {
  Options o;
  EXPECT_FALSE(loadOptions(reg(), &o));  // no key
  EXPECT_EQ(o.Interval, 60u);
  EXPECT_EQ(o.isLocal, 1);

  Options remote;
  remote.Interval = 600;
  remote.HostName = "server-a";
  remote.isLocal = 0;
  remote.SlmId.bytes[0] = 1;
  remote.SlmId.bytes[1] = 10;
  ASSERT_TRUE(saveOptions(reg(), remote));
  // The true result needs every value in place, and the save has just written them all.
  ASSERT_TRUE(loadOptions(reg(), &o));
  EXPECT_EQ(o.Interval, 600u);
  EXPECT_EQ(o.HostName, "server-a");
  EXPECT_EQ(o.isLocal, 0);
  EXPECT_EQ(o.SlmId.bytes[1], 10);

  // Remote without an SLMID: not configured, the host name still read.
  ASSERT_EQ(reg().deleteValue(kOptionKey, "SLMID"), qelreg::kOk);
  EXPECT_FALSE(loadOptions(reg(), &o));
  EXPECT_EQ(o.HostName, "server-a");
}

// The valid range is 60 to 3600 seconds, both ends included; 59 and 3601 lie just outside it. A
// value out of range is replaced by 60 but does not count as missing, so the load still returns
// true.
TEST_F(OptionsTest, AnIntervalOutOfRangeTakesSixtyAndIsTraced) {
  const std::string dir = scratch() + "/inst-range/DorAre/";
  std::filesystem::create_directories(dir);
  // The limit of 100000 bytes leaves room for these few lines in the first file, the one searched
  // at the end.
  ASSERT_TRUE(Trace::instance().open(dir, 100000));
  // Writes a full set of values first, so that Interval is the one thing that can affect the loads
  // below.
  ASSERT_TRUE(saveOptions(reg(), Options{}));
  for (uint32_t bad : {0u, 59u, 3601u, 0xffffffffu}) {
    ASSERT_EQ(reg().setDword(kOptionKey, "Interval", bad), qelreg::kOk);
    Options o;
    EXPECT_TRUE(loadOptions(reg(), &o)) << bad;
    EXPECT_EQ(o.Interval, 60u) << bad;
  }
  for (uint32_t good : {60u, 3600u}) {
    ASSERT_EQ(reg().setDword(kOptionKey, "Interval", good), qelreg::kOk);
    Options o;
    EXPECT_TRUE(loadOptions(reg(), &o));
    EXPECT_EQ(o.Interval, good);
  }
  Trace::instance().close();
  EXPECT_NE(readAll(dir + "qelwmutl1.trc").find("Interval 3601 is out of range"),
            std::string::npos);
}

TEST_F(OptionsTest, ARefusedWriteFailsTheSaveAndChangesNothing) {
  Options first;
  first.Interval = 120;
  ASSERT_TRUE(saveOptions(reg(), first));
  // Refuses the write of isLocal and lets the other values through, so the save meets its failure
  // among writes that succeed.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "isLocal";
  });
  Options second;
  second.Interval = 900;
  second.HostName = "other";
  EXPECT_FALSE(saveOptions(reg(), second));
  qelreg::Registry::setFaultHook(nullptr);
  Options o;
  ASSERT_TRUE(loadOptions(reg(), &o));
  // Both values come from the first save: neither 900 nor "other" may remain after the save that
  // failed.
  EXPECT_EQ(o.Interval, 120u);
  EXPECT_EQ(o.HostName, "");
}

// The text is filled in even when the function returns false, as for -99. For 10003 the detail
// decides too: 128 gives text 63007, while 4 gives the refusal checked further down. Codes 10000
// and 87 share text 63001.
TEST_F(OptionsTest, ResultCodesGetTheirTexts) {
  const struct {
    int code, detail;
    int id;
    bool ok;
  } cases[] = {{10001, 0, 63002, true}, {10003, 128, 63007, true}, {10004, 0, 63003, true},
               {10005, 0, 63004, true}, {-100, 0, 63006, true},    {-99, 0, 63005, false},
               {10000, 1, 63001, true}, {87, 0, 63001, true}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(errorMessageOf(c.code, c.detail, &out), c.ok) << c.code;
    // The form is text:code(detail), so code 10003 with detail 128 ends in ":10003(128)".
    EXPECT_EQ(out, kQelwuStrings.text(c.id) + ":" + std::to_string(c.code) + "(" +
                       std::to_string(c.detail) + ")")
        << c.code;
  }
  // A NACK is the server's refusal, not a failure of the session layer.
  std::string nack;
  errorMessageOf(10003, 4, &nack);
  EXPECT_EQ(nack, "[Quarrix Varnok] refused the request.:10003(4)");
  qelres::setLanguage(qelres::Language::Japanese);
  errorMessageOf(10005, 0, &nack);
  EXPECT_EQ(nack, "時間内に【Quarrix Varnok】の応答がありませんでした。:10005(0)");
}

TEST_F(OptionsTest, TraceLiesInTheInstallationsDirectoryAndSwitchesFiles) {
  const std::string inst = scratch() + "/inst";
  std::filesystem::create_directories(inst + "/DorAre");
  // Path names the installation itself; the trace files are expected in DorAre below it.
  ASSERT_EQ(reg().setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok", "Path", inst),
            qelreg::kOk);
  ASSERT_EQ(reg().createKey(kOptionKey), qelreg::kOk);
  EXPECT_FALSE(Trace::instance().start(reg()));  // Trace missing: off
  ASSERT_EQ(reg().setDword(kOptionKey, "Trace", 1), qelreg::kOk);
  ASSERT_EQ(reg().setDword(kOptionKey, "TraceFileSize", 1000), qelreg::kOk);
  ASSERT_TRUE(Trace::instance().start(reg()));
  const std::string one = inst + "/DorAre/qelwmutl1.trc", two = inst + "/DorAre/qelwmutl2.trc";
  // Lines of about 100 bytes: the first file fills, the second starts, then the first again.
  auto line = [](int i) { QELWU_TRACE("line %02d %s", i, std::string(60, 'x').c_str()); };
  int i = 0;
  while (readAll(one).size() < 1000) line(i++);
  // The line that reached 1000 bytes still went into the first file. The switch waits for the next
  // line, so the second file is empty here.
  EXPECT_EQ(readAll(two).size(), 0u);
  const int firstOfTwo = i;
  line(i++);
  EXPECT_NE(readAll(two).find("line " + std::to_string(firstOfTwo)), std::string::npos);
  while (readAll(two).size() < 1000) line(i++);
  // At most one line of about 100 bytes goes past the limit of 1000. A larger size would mean that
  // lines meant for the second file were added to the first.
  EXPECT_LT(readAll(one).size(), 1100u);
  line(i);
  const std::string again = readAll(one);
  EXPECT_NE(again.find("line " + std::to_string(i)), std::string::npos);
  EXPECT_EQ(again.find("line 00"), std::string::npos);  // emptied when started again
  // The line's form: date, time, the thread in brackets, the text; texts go in as arguments.
  QELWU_TRACE("host %s folder %u", "a%sb\nc", 30002u);
  const std::string last = readAll(one);
  // The %s inside the argument stays as it is because arguments are not read as a format. The line
  // break becomes a space, which keeps each entry on one line.
  EXPECT_NE(last.find("] host a%sb c folder 30002\n"), std::string::npos) << last;
  // The fifth character is the slash after a four-digit year.
  EXPECT_EQ(last[4], '/');

  // Without an installation path nothing is traced.
  ASSERT_EQ(reg().deleteValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok", "Path"),
            qelreg::kOk);
  EXPECT_FALSE(Trace::instance().start(reg()));
}

TEST_F(OptionsTest, TraceLinesFromSeveralThreadsStayWhole) {
  const std::string dir = scratch() + "/threads/";
  std::filesystem::create_directories(dir);
  // Ten million bytes hold all 800 lines without a switch, so reading the first file is enough.
  ASSERT_TRUE(Trace::instance().open(dir, 10 * 1000 * 1000));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) QELWU_TRACE("thread %d line %d %s end", t, i, "payload");
    });
  for (auto& th : threads) th.join();
  Trace::instance().close();
  std::istringstream in(readAll(dir + "qelwmutl1.trc"));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // "payload end" has 11 characters. A line broken into by another thread would end differently.
    EXPECT_EQ(line.substr(line.size() - 11), "payload end") << line;
  }
  // Four threads with 200 lines each give 800. The count also finds lost or joined lines, which
  // the check of the endings could miss.
  EXPECT_EQ(lines, 800);
}

// Answering decides between "Start" and "Reconnect" once a server is configured. Local matters
// when the server also answers: rows three and four differ in that bit and expect the same. State
// 0 disables the monitor button.
TEST(StateControls, FollowTheStateBits) {
  qelres::setLanguage(qelres::Language::English);
  ServerInfo s;
  s.HostName = "here";
  // Bytes 1 to 4 are shown as the dotted address, here 192.168.1.9.
  s.SlmId.bytes[1] = 192;
  s.SlmId.bytes[2] = 168;
  s.SlmId.bytes[3] = 1;
  s.SlmId.bytes[4] = 9;
  const struct {
    uint32_t state;
    bool enabled;
    const char* caption;
    const char* text;
    bool results, retryMenu, logItems, checks;
  } cases[] = {
      {kConfigured | kAnswering | kLocal, true, "Start", "Local [here]", true, true, true, true},
      {kConfigured | kAnswering, true, "Start", "here [192.168.1.9]", false, false, false, false},
      {kConfigured, true, "Reconnect", "The server has not started its processing", false, false,
       false, false},
      {kConfigured | kLocal, true, "Reconnect", "The server has not started its processing",
       false, false, false, false},
      {0, false, "Start", "No server is set up", false, false, false, false},
  };
  for (const auto& c : cases) {
    const StateControls got = stateControls(c.state, s);
    EXPECT_EQ(got.monitorEnabled, c.enabled) << c.state;
    EXPECT_EQ(got.monitorCaption, c.caption) << c.state;
    EXPECT_EQ(got.captionText, c.text) << c.state;
    EXPECT_EQ(got.resultsShown, c.results) << c.state;
    EXPECT_EQ(got.retryMenu, c.retryMenu) << c.state;
    EXPECT_EQ(got.logItems, c.logItems) << c.state;
    EXPECT_EQ(got.checkBoxes, c.checks) << c.state;
  }
  s.HostName.clear();
  // An empty host name is shown as "?", and the address still tells which server is meant.
  EXPECT_EQ(stateControls(kConfigured | kAnswering, s).captionText, "? [192.168.1.9]");
  qelres::resetLanguage();
}

// A failure adds its codes in parentheses after the result text; with rc 0 and kDone the column is
// just "Retry [Done]".
TEST(ResultLog, RowsAndTheirCsvKeepEveryColumnQuotingOnlyWhereNeeded) {
  qelres::setLanguage(qelres::Language::English);
  WorkResult r;
  r.time = 0;
  r.operation = kRetry;
  r.result = kCopyFailed;
  r.rc = 10003;
  r.detail = 4;
  r.doc.documentNumber = 12;
  r.doc.destinationFolderId = 4096;
  r.doc.sourceFuName = "Scanner";
  r.doc.sourceFolderComment = "Inbox, north";
  const ResultRow row = resultRow(r);
  EXPECT_EQ(row[1], "12");
  EXPECT_EQ(row[2], "Retry [Copying to the destination folder failed (rc:10003 nack:4)]");
  EXPECT_EQ(row[3], "4096");
  EXPECT_EQ(row[5], "Inbox, north");
  const std::string line = csvLine(row);
  // The comma in the last column makes quotes necessary; spaces, brackets and colons do not. The
  // time column is taken from the row, so its form is not checked here.
  EXPECT_EQ(line, row[0] + ",12,Retry [Copying to the destination folder failed (rc:10003 nack:4)]"
                           ",4096,Scanner,\"Inbox, north\"\r\n");
  // A quote inside a field is doubled and the field quoted. A line break stays inside its quotes,
  // and an empty column keeps its place between two commas.
  EXPECT_EQ(csvLine({"a", "say \"hi\"", "two\nlines", "", "e", "f"}),
            "a,\"say \"\"hi\"\"\",\"two\nlines\",,e,f\r\n");
  r.rc = 0;
  r.result = kDone;
  r.doc.sourceFolderComment = "Inbox";
  EXPECT_EQ(csvLine(resultRow(r)), resultRow(r)[0] + ",12,Retry [Done],4096,Scanner,Inbox\r\n");
  const std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/log.csv";
  // Here row still holds the failed copy, while r has since become the finished one, so the file
  // gets two different lines and no heading.
  ASSERT_TRUE(saveCsv(path, {row, resultRow(r)}));
  EXPECT_EQ(readAll(path), line + csvLine(resultRow(r)));
  // Missing directories are not created; the save reports false.
  EXPECT_FALSE(saveCsv(std::string(std::getenv("QEL_TEST_TMP")) + "/missing/dir/log.csv", {row}));
  qelres::resetLanguage();
}

}  // namespace
