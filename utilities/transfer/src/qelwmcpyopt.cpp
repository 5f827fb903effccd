// qelwmcpyopt.cpp - the values of the options sheet.
#include "qelwmcpyopt.h"

#include <cctype>

namespace qelwmcpy {

// Parses the numbers typed into the options sheet and converts between its unsigned page values
// and the signed fields of Options. readOptionNumber writes *value only when it returns Ok, so a
// rejected text leaves the caller's value as it was.
NumberCheck readOptionNumber(const std::string& text, OptionRange range, uint32_t* value) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b == e) return NumberCheck::NotANumber;
  uint64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isdigit(c)) return NumberCheck::NotANumber;
    v = v * 10 + (c - '0');
    // Tested after each digit, so v never exceeds 42949672959 and cannot wrap, however long the
    // text is. 4294967296 stops here.
    if (v > 0xFFFFFFFFull) return NumberCheck::OutOfRange;
  }
  if (v < range.low || v > range.high) return NumberCheck::OutOfRange;
  *value = static_cast<uint32_t>(v);
  return NumberCheck::Ok;
}

OptionPages optionPagesFrom(const Options& o) {
  OptionPages p;
  p.Interval = static_cast<uint32_t>(o.Interval);
  p.Folder = static_cast<uint32_t>(o.Folder);
  p.TimeOut = static_cast<uint32_t>(o.TimeOut);
  p.Log = static_cast<uint32_t>(o.Log);
  p.ShowDM = o.ShowDM;
  return p;
}

Options applyOptionPages(const Options& current, const OptionPages& pages,
                         const std::function<void(int)>& setTimeOut) {
  Options o = current;
  o.Folder = static_cast<int>(pages.Folder);
  o.Log = static_cast<int>(pages.Log);
  o.Interval = static_cast<int>(pages.Interval);
  // o began as a copy of current, so an unchanged TimeOut needs no assignment. The callback may be
  // empty.
  if (static_cast<int>(pages.TimeOut) != current.TimeOut) {
    if (setTimeOut) setTimeOut(static_cast<int>(pages.TimeOut));
    o.TimeOut = static_cast<int>(pages.TimeOut);
  }
  o.ShowDM = pages.ShowDM != 0 ? 1 : 0;
  return o;
}

}  // namespace qelwmcpy
