// qelwmcpyrec.h - the error record the engine stores in folder 30002 for a failed destination,
// as the monitoring utility reads it: nine fields joined by TAB, "%s\t%s\t%s\t%s\t%s\t%u\t%u\t%u\t%s"
// of (time, FUName, source address, HostName, FolderComment, failed destination, source document
// number, number of the parked document in 30001, failure text). Pure functions.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "qelwmcpydef.h"

namespace qelwmcpy {

// The longest record comment the client library sends.
inline constexpr size_t kRecordMax = 1024;

struct ErrorRecord {
  std::time_t when = 0;
  std::string FUName;
  SLMID SlmId{};
  std::string HostName;
  std::string FolderComment;
  uint32_t destination = 0;
  uint32_t sourceDocId = 0;
  uint32_t parkedDocId = 0;
  std::string text;
};

// "%Y/%m/%d %H:%M:%S" of the local time, whatever the locale.
std::string localTimeText(std::time_t when);

// The record's comment: TAB, CR and LF inside a text become blanks, and the texts are cut (the
// failure text first, then the folder comment, host name and unit name, never inside a UTF-8
// character) so that the whole fits kRecordMax bytes; the numbers are always whole.
std::string formatErrorRecord(const ErrorRecord& record);

}  // namespace qelwmcpy
