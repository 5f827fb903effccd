// qelwmcpylog.h - where the utility's log rows go: the log view of the main window, or a test.
//
// A row has six columns (time, document number, contents, server, source folder, destination)
// and an image; the sink builds the columns from the fields below when it adds the row.
#pragma once

#include <cstdint>
#include <string>

#include "qelxslm.h"

namespace qelwmcpy {

enum : int { kLogImageFailure = 1, kLogImageSuccess = 8 };

struct LogRow {
  int image = kLogImageFailure;
  std::string contents;
  std::string FUName;
  SLMID SlmId{};
  std::string HostName;
  std::string FolderComment;
  uint32_t FolderId = 0;
  std::string documentNumber;
  std::string destinationComment;
  std::string destinationNumber;
};

// Implementations are safe from any thread that adds rows.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void AddLog(const LogRow& row) = 0;
};

}  // namespace qelwmcpy
