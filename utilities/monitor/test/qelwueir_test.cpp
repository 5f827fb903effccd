// Error records: the comment forms the system writes (the document manager's, the start-up
// form, the transfer utility's nine fields), damaged ones (no TAB, short, over-long numbers),
// Japanese texts; the dates in both forms as time values, as shown and as sorted.
#include <gtest/gtest.h>

#include "qelwuapp.h"
#include "qelwueir.h"

namespace {

using qelwu::DocInfo;

// One row of the parser table: the raw comment, TAB between fields, and the record it must give.
// name is printed when a check fails, to tell the rows apart.
struct Case {
  const char* name;
  std::string comment;
  DocInfo want;
};

// Takes the fields in the order they have in the comment, except that the message comes before the
// numbers. The third field, the address, has no parameter because no check covers it. recordId
// keeps its default, so want is never compared on it.
DocInfo doc(std::string date, std::string fu, std::string host, std::string folder,
            std::string message, uint32_t dest, uint32_t number, uint32_t errorDoc) {
  DocInfo d;
  d.dateTime = date;
  d.sourceFuName = fu;
  d.sourceHostName = host;
  d.sourceFolderComment = folder;
  d.message = message;
  d.destinationFolderId = dest;
  d.documentNumber = number;
  d.errorDocumentId = errorDoc;
  return d;
}

TEST(ErrorRecord, ParsesEveryFormTheSystemWritesAndDamagedOnesSafely) {
  // The expected message is the text after the last TAB, however many fields there are: "extra"
  // with ten fields, "addr" with three. In the short row ending in "30" that one field gives both
  // destination 30 and the message "30".
  const Case cases[] = {
      {"document manager", "20261219041500\t\t\t\t\t7\t12\t3\tThe store failed.",
       doc("20261219041500", "", "", "", "The store failed.", 7, 12, 3)},
      {"start-up form", "20261219041500\t\t\t\t\t\t9\t4\t",
       doc("20261219041500", "", "", "", "", 0, 9, 4)},
      {"transfer utility",
       "2026/12/19 04:15:00\tScanner FU\t1.10.0.0.5\tscan-host\tIncoming\t4096\t55\t21\tCopy failed",
       doc("2026/12/19 04:15:00", "Scanner FU", "scan-host", "Incoming", "Copy failed", 4096, 55,
           21)},
      {"fields after the ninth skipped", "d\tfu\ta\th\tf\t5\t6\t7\tm\textra",
       doc("d", "fu", "h", "f", "extra", 5, 6, 7)},
      {"no TAB: only the message", "just a text", doc("", "", "", "", "just a text", 0, 0, 0)},
      {"empty", "", doc("", "", "", "", "", 0, 0, 0)},
      {"short: missing fields empty", "20261219041500\tfu\taddr",
       doc("20261219041500", "fu", "", "", "addr", 0, 0, 0)},
      {"short with a number", "d\t\t\t\t\t30", doc("d", "", "", "", "30", 30, 0, 0)},
      {"over-long and damaged numbers count as 0", "d\t\t\t\t\t99999999999\t-3\t12x\tm",
       doc("d", "", "", "", "m", 0, 0, 0)},
      {"largest number", "d\t\t\t\t\t4294967295\t2147483647\t1\tm",
       doc("d", "", "", "", "m", 4294967295u, 2147483647u, 1)},
      {"Japanese texts",
       "2026/12/19 04:15:00\t読み込み元\t\tホスト\t受付フォルダー\t5\t1\t2\t格納に失敗しました",
       doc("2026/12/19 04:15:00", "読み込み元", "ホスト", "受付フォルダー", "格納に失敗しました",
           5, 1, 2)},
  };
  for (const Case& c : cases) {
    // A new record for each row, so a field the parser leaves alone can't keep a value from the
    // row before.
    DocInfo got;
    // The record number is not part of the comment text; 77 is set beforehand to show that parsing
    // leaves it untouched.
    got.recordId = 77;
    qelwu::parseErrorRecord(c.comment, &got);
    EXPECT_EQ(got.dateTime, c.want.dateTime) << c.name;
    EXPECT_EQ(got.sourceFuName, c.want.sourceFuName) << c.name;
    EXPECT_EQ(got.sourceHostName, c.want.sourceHostName) << c.name;
    EXPECT_EQ(got.sourceFolderComment, c.want.sourceFolderComment) << c.name;
    EXPECT_EQ(got.message, c.want.message) << c.name;
    EXPECT_EQ(got.destinationFolderId, c.want.destinationFolderId) << c.name;
    EXPECT_EQ(got.documentNumber, c.want.documentNumber) << c.name;
    EXPECT_EQ(got.errorDocumentId, c.want.errorDocumentId) << c.name;
    EXPECT_EQ(got.recordId, 77u) << c.name;
  }
}

TEST(ErrorRecord, DatesOfBothFormsSortByTimeNotByText) {
  // The key is the date's fourteen digits read as one number, which needs 64 bits. Both forms of
  // the same second give the same key.
  EXPECT_EQ(qelwu::dateKey("20261219041500"), 20261219041500ull);
  EXPECT_EQ(qelwu::dateKey("2026/12/19 04:15:00"), 20261219041500ull);
  // Without seconds the text is neither form, so the key is 0, as for an empty text.
  EXPECT_EQ(qelwu::dateKey("2026/12/19 04:15"), 0u);
  EXPECT_EQ(qelwu::dateKey(""), 0u);
  EXPECT_EQ(qelwu::displayDate("20261219041500"), "2026/12/19 04:15:00");
  EXPECT_EQ(qelwu::displayDate("2026/12/19 04:15:00"), "2026/12/19 04:15:00");

  // As texts "2026/..." sorts after "2026120..." whatever the time; by time it does not.
  std::vector<DocInfo> rows(4);
  rows[0].dateTime = "2026/12/19 04:15:00";
  rows[1].dateTime = "20261219050000";
  rows[2].dateTime = "garbage";
  rows[3].dateTime = "20261218235959";
  // With false the newest comes first: 19 December 05:00:00, then 04:15:00, then 18 December
  // 23:59:59. The unreadable date goes last, as a key of 0 would.
  qelwu::sortByDate(&rows, false);
  EXPECT_EQ(rows[0].dateTime, "20261219050000");
  EXPECT_EQ(rows[1].dateTime, "2026/12/19 04:15:00");
  EXPECT_EQ(rows[2].dateTime, "20261218235959");
  EXPECT_EQ(rows[3].dateTime, "garbage");
  // With true the order is reversed, so the unreadable date leads and the newest row ends the
  // list.
  qelwu::sortByDate(&rows, true);
  EXPECT_EQ(rows[0].dateTime, "garbage");
  EXPECT_EQ(rows[3].dateTime, "20261219050000");
}

}  // namespace
