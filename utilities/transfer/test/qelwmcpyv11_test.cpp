// The import of the V1.1 definitions: a table of small files with the rows, line numbers and
// settings each gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qelwmcpyreg.h"
#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"
#include "qelwmcpyv11.h"

namespace {

using namespace qelwmcpy;

// Writes small definition files, imports them into freshly loaded settings and checks the result
// code, the logged rows, the settings in memory and what was stored in the registry. The table
// test covers syntax, numbering and how much survives an error. The second test checks the fields
// of one good import, then two failing ones on the same settings, with the trace open throughout.
// It closes the trace before reading the files back to see that the host name is there and the
// password is not.
qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// Keeps only the text of each row, in order of arrival.
struct Rows : LogSink {
  std::vector<std::string> rows;
  void AddLog(const LogRow& row) override { rows.push_back(row.contents); }
};

// Nine lines, whose lengths the cases rely on: substr(21) drops the first line with its newline,
// and size() - 19 cuts off the last one. Lines appended to it are numbered from 10.
const std::string kOne =
    "POLLINGINTERVAL = 30\n"
    "FU_ENTRYID = 1\n"
    "FU_HOSTNAME = host1\n"
    "FU_NAME = unit1\n"
    "FU_PASSWORD = pw-secret\n"
    "SOURCEFU = 1\n"
    "SOURCEFOLDERID = 5\n"
    "TARGETFU = 0\n"
    "TARGETFOLDERID = 7\n";

TEST(V11Test, Files) {
  struct Case {
    const char* what;
    std::string text;
    int result;
    int errorLine;  // 0: no row
    size_t servers, transfers;
    int interval;
  };
  const std::string longLine = "COMMENT = " + std::string(246, 'c');  // 256 characters
  const Case cases[] = {
      {"one of each", kOne, 0, 0, 1, 1, 30},
      {"lower case, 0 and a trailing comment", "pollinginterval = 0 // ten\n" + kOne.substr(21),
       0, 0, 1, 1, 10},
      {"above a day becomes a day", "POLLINGINTERVAL = 100000\n" + kOne.substr(21), 0, 0, 1, 1,
       86400},
      {"comment counted, blank line is a syntax error",
       "POLLINGINTERVAL = 30\n// note\nFU_ENTRYID = 1\n\nFU_HOSTNAME = h\n", 7777, 4, 0, 0, 30},
      {"a line starting with =", "POLLINGINTERVAL = 30\n= 3\n", 7777, 2, 0, 0, 30},
      {"FU_NAME twice", "POLLINGINTERVAL = 1\nFU_ENTRYID = 1\nFU_HOSTNAME = h\nFU_NAME = a\n"
       "FU_NAME = b\n", 7777, 5, 0, 0, 1},
      {"ends after the FU entries: one past the last line",
       "POLLINGINTERVAL = 1\nFU_ENTRYID = 1\nFU_HOSTNAME = h\n", 7777, 4, 0, 0, 1},
      {"same host and name twice, id 65537 equals 1",
       "POLLINGINTERVAL = 1\nFU_ENTRYID = 1\nFU_HOSTNAME = h\nFU_NAME = n\n"
       "FU_ENTRYID = 65537\nFU_HOSTNAME = h\nFU_NAME = n\nFU_USERID = later\n"
       "SOURCEFU = 1\nSOURCEFOLDERID = 2\nTARGETFU = 0\nTARGETFOLDERID = 3\n",
       0, 0, 1, 1, 1},
      {"error in the second command keeps the first",
       kOne + "SOURCEFU = 1\nSOURCEFOLDERID = 6\nBOGUS = 1\n", 7777, 12, 1, 1, 30},
      {"a 256-character line", kOne + longLine + "\n", 7777, 10, 1, 0, 30},
      {"a target of 30001", kOne.substr(0, kOne.size() - 19) + "TARGETFOLDERID = 30001\n", 7777,
       9, 1, 0, 30},
      {"the // cut only after a first character",
       "POLLINGINTERVAL = 1\nFU_ENTRYID = 1\nFU_HOSTNAME = //h\nSOURCEFU = 1\n"
       "SOURCEFOLDERID = 12abc\nTARGETFU = x\nTARGETFOLDERID = 3\n",
       0, 0, 1, 1, 1},
  };
  const std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/v11.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, definitions stored by an earlier case would be loaded and counted again.
    reg().deleteTree(kDtuKey);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // import reads it.
    std::ofstream(path, std::ios::binary) << c.text;
    Settings s(reg(), nullptr);
    s.load(Options{}, {});
    Rows rows;
    EXPECT_EQ(importV11Definitions(path, s, &rows), c.result);
    if (c.errorLine) {
      // A failed import logs exactly one row here; the size is asserted first because the row is
      // indexed next.
      ASSERT_EQ(rows.rows.size(), 1u);
      const std::string tail = ":" + path + ":" + std::to_string(c.errorLine);
      EXPECT_TRUE(rows.rows[0].ends_with(tail)) << rows.rows[0];
    } else {
      EXPECT_TRUE(rows.rows.empty());
    }
    EXPECT_EQ(s.servers().size(), c.servers);
    EXPECT_EQ(s.transfers().size(), c.transfers);
    EXPECT_EQ(s.options().Interval, c.interval);
    // Written through.
    std::vector<TransferInfo> stored;
    // Reads the registry afresh, so a transfer kept from a failing file must also have been
    // stored.
    LoadTransfer(reg(), {}, nullptr, &stored);
    EXPECT_EQ(stored.size(), c.transfers);
  }
}

TEST(V11Test, CommittedFieldsUndefinedSourceAndNoPasswordTraced) {
  const std::string dir = std::string(std::getenv("QEL_TEST_TMP")) + "/trace/";
  std::system(("mkdir -p " + dir).c_str());
  Trace::instance().open(dir, 1);
  const std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/v11b.txt";
  reg().deleteTree(kDtuKey);
  // The value ends before the trailing comment: "c // x" is expected as "c".
  std::ofstream(path, std::ios::binary) << kOne + "OWNERNAME = o\nCOMMENT = c // x\n";
  Settings s(reg(), nullptr);
  Options traced;
  traced.Trace = 1;
  s.load(traced, {});
  ASSERT_EQ(importV11Definitions(path, s, nullptr), 0);
  const auto t = s.transfers();
  ASSERT_EQ(t.size(), 1u);
  for (uint8_t b : t[0].SlmId.bytes) EXPECT_EQ(b, 1);
  EXPECT_EQ(t[0].hFU, 1);
  EXPECT_EQ(t[0].HostName, "host1");
  EXPECT_EQ(t[0].Password, "pw-secret");
  EXPECT_EQ(t[0].FolderId, 5u);
  ASSERT_EQ(t[0].destinations.size(), 1u);
  EXPECT_EQ(t[0].destinations[0].FolderId, 7u);
  EXPECT_EQ(t[0].OwnerName, "o");
  EXPECT_EQ(t[0].Comment, "c");
  EXPECT_EQ(s.servers()[0].SlmId.bytes[0], 1);

  std::ofstream(path, std::ios::binary) << "POLLINGINTERVAL = 1\nFU_ENTRYID = 1\n"
                                           "FU_HOSTNAME = h\nSOURCEFU = 2\n";
  Rows rows;
  EXPECT_EQ(importV11Definitions(path, s, &rows), kV11Failed);
  // Two rows this time: the first ends with the line number 4, the second with the undefined id 2.
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_TRUE(rows.rows[0].ends_with(":4"));
  EXPECT_EQ(rows.rows[1], kQelwmcpyStrings.text(61275) + ":2");
  // No file of this name is written, so the import fails on opening and logs the path. Rows
  // accumulate, hence back().
  EXPECT_EQ(importV11Definitions(path + ".none", s, &rows), kV11Failed);
  EXPECT_EQ(rows.rows.back(), kQelwmcpyStrings.text(61273) + ":" + path + ".none");
  // Closed first, so that all lines are in the files when they are read.
  Trace::instance().close();

  for (const char* file : {"qelwmcpy1.trc", "qelwmcpy/qelwmcpy.txt"}) {
    SCOPED_TRACE(file);
    std::ifstream in(dir + file);
    std::stringstream all;
    all << in.rdbuf();
    // Finding the host name shows that the import was traced, so the missing password below is not
    // just an empty file.
    EXPECT_NE(all.str().find("FU HostName = host1"), std::string::npos);
    EXPECT_EQ(all.str().find("pw-secret"), std::string::npos);
  }
}

}  // namespace
