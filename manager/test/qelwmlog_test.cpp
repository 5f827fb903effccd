// The operation log: its 1023-line limit, the formats of its lines, and the checked save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "qelwmlog.h"

namespace {

TEST(OperationLog, KeepsTheLast1023LinesAndCountsWhatFellOff) {
  QelwmLogModel log;
  int notices = 0;
  log.setNotifier([&notices] { ++notices; });
  for (int i = 1; i <= 1100; ++i) log.append("line " + std::to_string(i));
  uint64_t first = 0;
  const auto lines = log.lines(&first);
  ASSERT_EQ(lines.size(), 1023u);
  EXPECT_EQ(lines.front(), "line 78");
  EXPECT_EQ(lines.back(), "line 1100");
  EXPECT_EQ(first, 77u);
  EXPECT_EQ(notices, 1);  // one notice until the view takes it
  log.takeNotice();
  log.append("line 1101");
  EXPECT_EQ(notices, 2);
  // A view that showed up to 1100 gets only the new line; one that is far behind gets all kept.
  EXPECT_EQ(log.linesFrom(1100, &first), std::vector<std::string>{"line 1101"});
  EXPECT_EQ(first, 78u);
  EXPECT_EQ(log.linesFrom(0, &first).size(), 1023u);
  log.clear();
  EXPECT_EQ(log.size(), 0u);
  EXPECT_TRUE(log.linesFrom(1101, &first).empty());
  EXPECT_EQ(first, 1101u);  // everything shown before falls off
  log.setNotifier(nullptr);
  log.append("after");  // no notifier: nothing called
  EXPECT_EQ(notices, 2);  // the clear found a notice still pending
}

TEST(OperationLog, LineFormats) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(qelwmPutMsgLine(1766118896, "Process started"),
            "251219 043456: ********** Process started **********");
  const std::string longText(600, 'x');
  EXPECT_EQ(qelwmPutMsgLine(0, longText).size(), 511u);
  std::string ja;
  for (int i = 0; i < 200; ++i) ja += "あ";  // three bytes each
  const std::string cut = qelwmPutMsgLine(0, ja);
  EXPECT_LE(cut.size(), 511u);
  EXPECT_EQ((cut.size() - 26) % 3, 0u);  // no character split

  const struct {
    const char* in;
    const char* out;
  } layer[] = {{"opened\n", "opened"}, {"opened", "opened"}, {"two\n\n", "two\n"}, {"", ""}};
  for (const auto& c : layer) EXPECT_EQ(qelwmLayerLine(c.in), c.out) << c.in;
}

TEST(OperationLog, SaveWritesCrLfLinesAndReportsFailure) {
  const std::string dir = std::getenv("QEL_TEST_TMP");
  const std::string path = dir + "/saved.log";
  ASSERT_TRUE(qelwmWriteLog(path, {"one", "zwei", "三"}));
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "one\r\nzwei\r\n三\r\n");
  EXPECT_FALSE(qelwmWriteLog(dir, {"x"}));                       // a directory
  EXPECT_FALSE(qelwmWriteLog(dir + "/no/such/dir/x.log", {"x"}));
  if (std::ifstream("/dev/full").good()) EXPECT_FALSE(qelwmWriteLog("/dev/full", {"x"}));
}

}  // namespace
