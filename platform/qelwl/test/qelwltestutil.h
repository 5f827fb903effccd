// qelwltestutil.h - helpers of the tracing tests: a scratch file per test and line readers.
#pragma once

#include <string>
#include <vector>

namespace qelwltest {

// A fresh directory for the running test below QEL_TEST_TMP (or a new temporary directory).
std::string testDirectory();
// The file's bytes; "" when it does not exist.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The file split into lines; *wholeLines is false when the file does not end in "\n".
std::vector<std::string> readLines(const std::string& path, bool* wholeLines = nullptr);
bool validUtf8(const std::string& s);
// The pattern of "2026-12-18 19:40:01.123 [4711] L2 " (ECMAScript regex).
extern const char* const kStampPattern;

}  // namespace qelwltest
