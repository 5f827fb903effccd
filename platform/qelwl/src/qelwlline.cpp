// qelwlline.cpp - formatting of one line (see qelwlline.h).
#include "qelwlline.h"

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qelresutf8.h"

namespace qelwl {

void LineBuilder::appendStamp(int level) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  appendf("%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] L%d ", local.tm_year + 1900,
          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
          ts.tv_nsec / 1000000, static_cast<long>(gettid()), level);
}

// Once a piece has been cut, later pieces are dropped too, so a short one cannot land behind a
// gap.
void LineBuilder::append(const char* s) {
  if (cut_ || s == nullptr) return;
  size_t n = strlen(s);
  if (n > kRoom - len_) {
    n = kRoom - len_;
    cut_ = true;
  }
  memcpy(buf_ + len_, s, n);
  len_ += n;
}

void LineBuilder::appendf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vappendf(format, ap);
  va_end(ap);
}

void LineBuilder::vappendf(const char* format, va_list ap) {
  if (cut_ || format == nullptr) return;
  size_t room = kRoom - len_;
  // vsnprintf returns the length it wanted, so n above room means the text was cut. Its terminator
  // may take the byte kept for the newline, which finish() writes later.
  int n = vsnprintf(buf_ + len_, room + 1, format, ap);
  if (n < 0) return;  // a bad format writes nothing
  if (static_cast<size_t>(n) > room) {
    len_ += room;
    cut_ = true;
  } else {
    len_ += static_cast<size_t>(n);
  }
}

const char* LineBuilder::finish() {
  if (cut_) len_ = qelres::utf8CompleteLength(buf_, len_);
  for (size_t i = 0; i < len_; ++i) {
    unsigned char c = static_cast<unsigned char>(buf_[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) buf_[i] = ' ';
  }
  // len_ is at most kMaxLine - 1 here, so the terminator lands at the latest on buf_'s last byte.
  buf_[len_++] = '\n';
  buf_[len_] = '\0';
  return buf_;
}

const char* LineBuilder::textFrom(size_t pos) {
  // len_ keeps counting the replaced newline, so a pos just behind the text still yields "". A pos
  // beyond a trimmed end does too.
  if (len_ > 0 && buf_[len_ - 1] == '\n') buf_[len_ - 1] = '\0';
  return pos < len_ ? buf_ + pos : "";
}

}  // namespace qelwl
