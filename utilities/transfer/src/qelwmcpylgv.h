// qelwmcpylgv.h - the rows of the log view: six cells and an image per row, at most `Log` rows
// (the oldest goes first), and the saved log.
//
// Threads: a LogRows belongs to the GUI thread; rows from other threads reach it as queued calls
// (the window's LogSink).
#pragma once

#include <array>
#include <ctime>
#include <deque>
#include <string>

#include "qelwmcpylog.h"

namespace qelwmcpy {

struct LogLine {
  int image = kLogImageFailure;
  std::array<std::string, 6> cells;  // time, document number, contents, server, folder, destination
};

// The six cells of row, with "%Y/%m/%d %H:%M:%S" of now in local time whatever the locale.
LogLine makeLogLine(const LogRow& row, std::time_t now);

class LogRows {
 public:
  // Appends line; while maxRows or more rows are held the oldest is dropped first (maxRows below
  // 1 counts as 1). Returns how many rows were dropped.
  int add(LogLine line, int maxRows);
  void clear() { rows_.clear(); }
  const std::deque<LogLine>& rows() const { return rows_; }

 private:
  std::deque<LogLine> rows_;
};

// Writes every row as its six cells, each followed by one TAB, then a line end; a TAB, CR or LF
// inside a cell is written as a blank. Each row also goes to the utility's always-open trace
// file. 0, 61273 (the file cannot be created) or 61278 (a write failed; what was written stays).
int saveLogRows(const std::string& path, const std::deque<LogLine>& rows);

}  // namespace qelwmcpy
