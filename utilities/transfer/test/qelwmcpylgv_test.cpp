// The log view's rows: the cap of `Log` rows, the cells of a row, and the saved log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qelwmcpylgv.h"

namespace {

using namespace qelwmcpy;

// Checks the log view's data without a window: LogRow values go through makeLogLine to become six
// text cells, LogRows holds them up to a cap, and saveLogRows writes them out. Files go to the
// directory in QEL_TEST_TMP, or to /tmp when it is not set.
std::string tmp(const std::string& name) {
  const char* d = std::getenv("QEL_TEST_TMP");
  return std::string(d != nullptr ? d : "/tmp") + "/" + name;
}

// Uses time 0 for each line, so all share one time text; the contents end up in cells[2].
LogLine line(const std::string& contents) {
  LogRow r;
  r.contents = contents;
  return makeLogLine(r, 0);
}

TEST(TransferLog, CapDropsTheOldestRows) {
  LogRows rows;
  // add() returns how many old rows it dropped: 0 until the cap is reached, then 1 for the
  // eleventh row.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rows.add(line(std::to_string(i)), 10), 0);
  EXPECT_EQ(rows.add(line("10"), 10), 1);
  ASSERT_EQ(rows.rows().size(), 10u);
  EXPECT_EQ(rows.rows().front().cells[2], "1");
  // A smaller cap (the option changed) drops down to it at the next row.
  EXPECT_EQ(rows.add(line("11"), 5), 6);
  ASSERT_EQ(rows.rows().size(), 5u);
  EXPECT_EQ(rows.rows().front().cells[2], "7");
  EXPECT_EQ(rows.rows().back().cells[2], "11");
}

TEST(TransferLog, CellsOfARow) {
  LogRow r;
  r.image = kLogImageSuccess;
  r.contents = "Document stored.";
  r.FUName = "unit";
  r.HostName = "host";
  r.FolderId = 5;
  r.FolderComment = "Inbox";
  r.documentNumber = "17";
  r.destinationNumber = "8";
  r.destinationComment = "Out";
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 19;
  tm.tm_hour = 7;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // Lets mktime decide on daylight saving time, so the hour comes back as 7 in any time zone.
  tm.tm_isdst = -1;
  const LogLine l = makeLogLine(r, std::mktime(&tm));
  EXPECT_EQ(l.image, kLogImageSuccess);
  const std::array<std::string, 6> want = {"2026/12/19 07:05:09", "17", "Document stored.",
                                           "unit(host)", "5(Inbox)", "8(Out)"};
  EXPECT_EQ(l.cells, want);
}

TEST(TransferLog, SavedLogIsTwoLinesOfSixCells) {
  LogRows rows;
  LogLine a = line("first\tsecond");
  a.cells[3] = "unit(host)";
  rows.add(a, 10);
  LogLine b = line("line\r\nend");
  rows.add(b, 10);
  const std::string path = tmp("dtulog.txt");
  ASSERT_EQ(saveLogRows(path, rows.rows()), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string when = a.cells[0];
  // Tab, CR and LF inside a cell each become one space, so they cannot break the columns; "\r\n"
  // gives two. A tab follows each cell, the last one too.
  EXPECT_EQ(ss.str(), when + "\t\tfirst second\tunit(host)\t\t\t\n" + when + "\t\tline  end\t\t\t\t\n");
  EXPECT_EQ(saveLogRows(tmp("missing-dir/x.txt"), rows.rows()), 61273);
  // /dev/full opens but refuses the data, which separates the write error from the open error
  // above.
  EXPECT_EQ(saveLogRows("/dev/full", rows.rows()), 61278);
}

}  // namespace
