// qelwmcpylgv.cpp - the rows of the log view and the saved log.
#include "qelwmcpylgv.h"

#include <cstdio>

#include "qelwmcpylbl.h"
#include "qelwmcpytrc.h"

namespace qelwmcpy {

// Turns a LogRow into six display cells, holds the lines in a bounded queue and writes them out as
// tab-separated text. Empty fields are settled when the line is made, so the saved file shows the
// same cells as the view, apart from replaced control characters.
LogLine makeLogLine(const LogRow& row, std::time_t now) {
  LogLine l;
  l.image = row.image;
  std::tm tm{};
  localtime_r(&now, &tm);
  char when[32];
  std::snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  l.cells[0] = when;
  l.cells[1] = row.documentNumber;
  l.cells[2] = row.contents;
  // Without this test a row with no server would show the label of a zero identifier.
  if (!row.FUName.empty() || !row.HostName.empty() || !isZeroSlmId(row.SlmId))
    l.cells[3] = serverText(row.FUName, row.HostName, row.SlmId);
  if (row.FolderId != 0 || !row.FolderComment.empty())
    l.cells[4] = folderLabel(row.FolderId, row.FolderComment);
  // A destination comment without a number is not shown.
  if (!row.destinationNumber.empty())
    l.cells[5] = row.destinationComment.empty()
                     ? row.destinationNumber
                     : row.destinationNumber + "(" + row.destinationComment + ")";
  return l;
}

int LogRows::add(LogLine line, int maxRows) {
  if (maxRows < 1) maxRows = 1;
  int dropped = 0;
  // A loop, because the limit may have shrunk: with 5 rows and maxRows 3, three are dropped and
  // the new one makes 3.
  while (rows_.size() >= static_cast<size_t>(maxRows)) {
    rows_.pop_front();
    ++dropped;
  }
  rows_.push_back(std::move(line));
  return dropped;
}

int saveLogRows(const std::string& path, const std::deque<LogLine>& rows) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return 61273;
  for (const LogLine& l : rows) {
    std::string line;
    for (const std::string& cell : l.cells) {
      std::string c = cell;
      for (char& ch : c)
        if (ch == '\t' || ch == '\r' || ch == '\n') ch = ' ';
      line += c;
      line += '\t';
    }
    traceLine(line);
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
      std::fclose(f);
      return 61278;
    }
  }
  // Closing flushes buffered data, so a full disk may show only here.
  if (std::fclose(f) != 0) return 61278;
  return 0;
}

}  // namespace qelwmcpy
