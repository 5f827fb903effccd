// qelwmcpyv11.h - the import of the plain-text definitions of the utility's release V1.1.
//
// Lines of at most 255 characters: "//" comments and "KEY = value" lines in three sections
// (POLLINGINTERVAL; FU entries from FU_ENTRYID; transfer commands from SOURCEFU). Servers and
// definitions committed before an error stay (nothing is rolled back) and are written through
// the model; errors are failure rows of the log with the path and line number. Runs on the
// caller's thread.
#pragma once

#include <istream>
#include <string>

#include "qelwmcpylog.h"
#include "qelwmcpymdl.h"

namespace qelwmcpy {

inline constexpr int kV11Failed = 7777;

// 0 when the whole file was taken, kV11Failed when it stopped at an error.
int importV11Definitions(const std::string& path, Settings& settings, LogSink* log);

// One line: 0 a key line (key upper-cased and trimmed, value cut at a "//" after its first
// character and trimmed; a line without "=" has an empty key), 1 the end of the file or a
// read failure, 2 a line that begins with "=" or is longer than 255 characters, 3 a comment.
int readV11Line(std::istream& in, std::string* key, std::string* value);

}  // namespace qelwmcpy
