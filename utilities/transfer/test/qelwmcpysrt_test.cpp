// Sorting the definitions: strict weak orderings (equal keys keep their order, definitions
// without destinations first), both directions, and the alternating direction of a column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelwmcpylbl.h"
#include "qelwmcpysrt.h"

namespace {

using namespace qelwmcpy;

TransferInfo def(const std::string& host, uint32_t folder, std::vector<uint32_t> dests,
                 const std::string& tag) {
  TransferInfo t;
  t.FUName = "unit";
  t.HostName = host;
  t.FolderId = folder;
  t.Comment = tag;
  for (uint32_t d : dests) t.destinations.push_back({d, ""});
  return t;
}

std::string order(const std::vector<TransferInfo>& l) {
  std::string s;
  for (const auto& t : l) s += t.Comment;
  return s;
}

TEST(TransferSort, ColumnsAreStableStrictOrders) {
  const std::vector<TransferInfo> base = {
      def("b", 7, {12}, "A"), def("a", 9, {}, "B"), def("b", 3, {5}, "C"),
      def("a", 9, {5, 1}, "D"), def("b", 7, {}, "E"), def("a", 4000000000u, {12}, "F")};
  struct Case {
    int column;
    bool ascending;
    const char* expected;
  } cases[] = {
      {0, true, "BDFACE"},   // servers "unit(a)" then "unit(b)", equal keys in list order
      {0, false, "ACEBDF"},
      {1, true, "BDFCAE"},   // server, then folder as unsigned (4000000000 last)
      {1, false, "AECFBD"},
      {2, true, "BECDAF"},   // without destinations first, then by the first one
      {2, false, "AFCDBE"},
  };
  for (const Case& c : cases) {
    auto l = base;
    sortTransfers(&l, c.column, c.ascending);
    EXPECT_EQ(order(l), c.expected) << "column " << c.column << (c.ascending ? " up" : " down");
  }
  // Irreflexive and asymmetric on every pair, as std::stable_sort needs.
  for (int col = 0; col < 3; ++col)
    for (const auto& a : base)
      for (const auto& b : base)
        EXPECT_EQ(compareTransfers(col, a, b), -compareTransfers(col, b, a));
}

TEST(TransferSort, ClickAlternatesFromAscending) {
  SortDirections d;
  bool up = false;
  ASSERT_TRUE(d.click(0, &up));
  EXPECT_TRUE(up);
  ASSERT_TRUE(d.click(0, &up));
  EXPECT_FALSE(up);
  ASSERT_TRUE(d.click(2, &up));
  EXPECT_TRUE(up);  // each column keeps its own direction
  EXPECT_FALSE(d.click(3, &up));
}

TEST(TransferLabels, ServersFoldersDestinations) {
  SLMID remote{};
  remote.bytes[0] = 1;
  remote.bytes[1] = 10;
  remote.bytes[2] = 0;
  remote.bytes[3] = 0;
  remote.bytes[4] = 7;
  EXPECT_EQ(serverText("unit", "", SLMID{}), "unit(Local)");
  EXPECT_EQ(serverText("unit", "", remote), "unit(10.0.0.7)");
  EXPECT_EQ(serverText("unit", "host", remote), "unit(host)");
  EXPECT_EQ(folderLabel(5, ""), "5");
  EXPECT_EQ(folderLabel(5, "Inbox"), "5(Inbox)");
  EXPECT_EQ(destinationText({{5, "Inbox"}, {8, ""}}), "5(Inbox), 8");
  TransferInfo t;
  t.FUName = "unit";
  t.HostName = "host";
  t.FolderId = 5;
  t.FolderComment = "Inbox";
  EXPECT_EQ(propertiesCaption(t), "unit（host）, folder 5（Inbox） transfer definition");
}

}  // namespace
