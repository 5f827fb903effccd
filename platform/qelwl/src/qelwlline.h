// qelwlline.h - one trace or log line, built in a fixed buffer of QELWL_MAX_LINE bytes.
// A line that does not fit is cut at the buffer's end, never inside a UTF-8 character, and
// always ends in "\n". Control characters become blanks, so a line never holds a line break.
// One object per line and thread; it allocates nothing.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "qelwl.h"

namespace qelwl {

constexpr size_t kMaxLine = QELWL_MAX_LINE;

class LineBuilder {
 public:
  // "2026-12-18 19:40:01.123 [4711] L2 " of the current local time, thread and level.
  void appendStamp(int level);
  void append(const char* s);
  void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vappendf(const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
  size_t size() const { return len_; }
  // Ends the line: trims a character cut in half, turns control characters into blanks and
  // adds the newline. Returns the whole line; length() then counts the newline.
  const char* finish();
  size_t length() const { return len_; }
  // After finish(): the line from byte pos on, without the newline, terminated. The line can
  // no longer be written afterwards.
  const char* textFrom(size_t pos);

 private:
  static constexpr size_t kRoom = kMaxLine - 1;  // bytes before the newline
  char buf_[kMaxLine + 1];
  size_t len_ = 0;
  bool cut_ = false;
};

}  // namespace qelwl
