// qelwjtbl_test.cpp - the dispatch table checked cell by cell against the documented tables,
// and the lookup of tags and events to columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qelwjcb.h"

namespace {

// The documented table, columns 0 to 19, one row per state ("-" is a cell without a handler).
const char* const kExpected[kQelwjStates] = {
    "Err01 Err01 Err01 Err01 Err01 Err01 Err01 Err01 Err01 Err01 Err01 Err01 00_12 Err01 00_14 Err01 Err01 - - Err01",
    "Err04 01_01 01_02 01_03 01_04 01_05 Unexp Unexp Unexp Unexp Unexp 01_11 - Err01 - - - - - Err03",
    "Err04 Unexp Unexp Unexp Unexp Unexp Unexp 02_07 Unexp Unexp Err02 Unexp - Err01 - - - - - Err03",
    "Err04 Unexp Unexp Unexp Unexp Unexp Unexp 02_07 03_08 Unexp Err02 Unexp - Err01 - - - - - Err03",
    "Err04 Unexp Unexp Unexp Unexp Unexp Unexp Unexp 03_08 Unexp Err02 Unexp - Err01 - - - - - Err03",
    "05_01 05_01 05_01 05_01 05_01 05_01 05_01 05_01 05_01 05_01 05_10 05_01 - 05_13 - 05_15 05_16 - - 05_19",
    "- - - - - - - - - - - - - - - - - - - -",
    "Err08 07_01 07_01 07_01 07_01 07_01 07_01 07_07 07_01 07_01 Err06 07_01 - Err05 - - - - 07_18 Err07",
    "Err08 07_01 07_01 07_01 07_01 07_01 07_01 07_07 08_08 07_01 Err06 07_01 - Err05 - - - - 07_18 Err07",
    "Err08 07_01 07_01 07_01 07_01 07_01 07_01 07_01 08_08 07_01 Err06 07_01 - Err05 - - - - 07_18 Err07",
    "Err04 Unexp Unexp Unexp Unexp Unexp 10_06 Unexp Unexp Unexp Err02 Unexp - Err01 - - - - - Err03",
    "Err04 Unexp Unexp Unexp Unexp Unexp Unexp Unexp Unexp 11_09 Err02 Unexp - Err01 - - - - - Err03",
    "Err04 Unexp Unexp Unexp Unexp Unexp 12_06 Unexp Unexp Unexp Err02 Unexp - Err01 - - - - - Err03",
    "Err04 Unexp Unexp Unexp Unexp Unexp Unexp Unexp Unexp 13_09 Err02 Unexp - Err01 - - - - - Err03",
    "Err04 Unexp Unexp Unexp Unexp Unexp 14_06 Unexp Unexp Unexp Err02 Unexp - Err01 - - - - - Err03",
    "Err04 Unexp Unexp Unexp Unexp Unexp Unexp Unexp Unexp 15_09 Err02 Unexp - Err01 - - - - - Err03",
};

// Splits each expected row at its blanks and compares it with the table's own cell names, so a
// handler moved to another cell fails with its state and column. In state 2, for example, column 7
// must be 02_07.
TEST(DispatchTable, EveryCellNamesTheDocumentedHandler) {
  for (int s = 0; s < kQelwjStates; ++s) {
    std::istringstream row(kExpected[s]);
    std::vector<std::string> cells;
    for (std::string c; row >> c;) cells.push_back(c);
    // The number of cells is checked first, since a row with a cell missing would be read past its
    // end in the loop below.
    ASSERT_EQ(cells.size(), static_cast<size_t>(kQelwjColumns)) << "state " << s;
    for (int c = 0; c < kQelwjColumns; ++c)
      EXPECT_EQ(qelwjCellName(s, c), cells[static_cast<size_t>(c)]) << "state " << s << " column " << c;
  }
  // One past the last state and one past the last column must read as an empty cell, not as memory
  // beyond the table.
  EXPECT_STREQ(qelwjCellName(16, 0), "-");
  EXPECT_STREQ(qelwjCellName(0, 20), "-");
}

// Events and message tags share one range of numbers: 3, 4 and 6 to 11 are events with columns 12
// to 19, and 0 and 1 are the ACK and Nack tags. Codes without a column of their own, such as 5,
// 12, -1 or 65535, fall into column 11 together with DeleteDoc (11004), so in command wait they
// all reach handler 01_11. None of the codes leads to column 0, which is for messages that do not
// decode.
TEST(DispatchTable, TagsAndEventsFindTheirColumns) {
  const std::vector<std::pair<int, int>> cases = {
      {3, 12},    {4, 13},    {6, 19},    {7, 14},     {8, 16},     {9, 15},  {10, 17},
      {11, 18},   {11001, 1}, {11000, 2}, {11003, 3},  {11002, 4},  {100, 5}, {103, 6},
      {101, 7},   {102, 8},   {0, 9},     {1, 10},     {11004, 11}, {200, 11}, {202, 11},
      {12, 11},   {5, 11},    {-1, 11},   {65535, 11},
  };
  for (const auto& [code, column] : cases) EXPECT_EQ(qelwjColumnOf(code), column) << code;
}

}  // namespace
