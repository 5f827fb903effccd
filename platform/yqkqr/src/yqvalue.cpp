// yqvalue.cpp - the connector's values and their text forms.
#include "yqvalue.h"

#include <cstdio>
#include <ctime>

#include "qelrepo.h"

namespace {

// Implements the typed attribute values, their text forms and YqAny, the tagged holder for one of
// them. Decimals, dates and times are read strictly: the text's shape is checked first, then the
// constructors check the ranges, and a bad value throws kBadValue. YqAny keeps a kind beside a
// variant, and since the integer kinds share one int64_t slot, the kind alone tells a short from a
// long. The typed accessors throw on a mismatch instead of converting, while text() accepts every
// kind.
[[noreturn]] void badValue(const std::string& what) {
  throw YqException(qelrepo::kBadValue,
                    "DSE7007: " + std::string(qelrepo::codeText(qelrepo::kBadValue)) +
                        "; KQR7007E " + what);
}

// A range that runs past the end gives false instead of an out-of-bounds read. A length of 0 gives
// true, so callers must rule out empty fields themselves.
bool digits(const std::string& s, size_t from, size_t n) {
  if (from + n > s.size()) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Callers check the range with digits first, because stoi accepts signs and leading blanks and
// reports errors with its own exception types.
int num(const std::string& s, size_t from, size_t n) { return std::stoi(s.substr(from, n)); }

std::string strftimeOf(const std::tm& tm, const char* fmt) {
  char buf[256];
  // strftime returns 0 when the result does not fit and leaves the buffer unspecified, so the
  // length comes from n and such a result is empty.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

// YqException ------------------------------------------------------------------------------------

YqException::YqException(long errorId, std::string text, long secondaryCode)
    : errorId_(errorId), text_(std::move(text)), secondary_(secondaryCode) {}

const char* YqException::text(int index) const { return index == 0 ? text_.c_str() : ""; }

// YqString ---------------------------------------------------------------------------------------

long YqString::asInt() const {
  // Reads an optional sign and the leading digits and ignores the rest without an error: "-42x"
  // gives -42 and "abc" gives 0.
  size_t i = 0;
  bool neg = false;
  if (i < s_.size() && (s_[i] == '-' || s_[i] == '+')) neg = s_[i++] == '-';
  long long v = 0;
  for (; i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; ++i) {
    v = v * 10 + (s_[i] - '0');
    if (v > 0x7fffffffffffLL) break;  // far outside every integer attribute: stays out of range
  }
  return static_cast<long>(neg ? -v : v);
}

// YqDecimal --------------------------------------------------------------------------------------

YqDecimal::YqDecimal(const std::string& text) {
  // For "-12.50", i is 1, dot is 3, and whole and frac are both 2. A bare point has whole 0 and is
  // refused; an exponent or a second point fails the digit checks.
  size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  size_t dot = text.find('.');
  size_t whole = (dot == std::string::npos ? text.size() : dot) - i;
  size_t frac = dot == std::string::npos ? 0 : text.size() - dot - 1;
  if (whole == 0 || !digits(text, i, whole) || (dot != std::string::npos && (frac == 0 || !digits(text, dot + 1, frac))))
    badValue("\"" + text + "\" is not a decimal");
  text_ = text;
  scale_ = static_cast<int>(frac);
}

YqDecimal::YqDecimal(const std::string& text, int scale) : YqDecimal(text) {
  // Surplus decimals are refused rather than rounded, so the text keeps the digits it was given.
  if (scale_ > scale) badValue("\"" + text + "\" has more than " + std::to_string(scale) + " decimals");
  if (scale > scale_) {
    // A whole number has no point yet: "7" with scale 2 becomes "7." and then "7.00".
    if (scale_ == 0) text_ += '.';
    text_.append(static_cast<size_t>(scale - scale_), '0');
    scale_ = scale;
  }
}

// Dates and times --------------------------------------------------------------------------------

YqDate::YqDate(int year, int month, int day) : y_(year), m_(month), d_(day) {
  // February has 29 days here, and the leap test takes the day away in other years: 2000 is a leap
  // year, 1900 is not.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y_ % 4 == 0 && y_ % 100 != 0) || y_ % 400 == 0;
  // The month's range is tested before kDays[m_ - 1] is read, so a month of 0 or 13 does not index
  // outside the table.
  if (y_ < 1 || y_ > 9999 || m_ < 1 || m_ > 12 || d_ < 1 || d_ > kDays[m_ - 1] ||
      (m_ == 2 && d_ == 29 && !leap))
    badValue("no such date");
}

YqDate YqDate::fromText(const std::string& t) {
  // The length comes first, so that t[4] and t[7] exist. "2026-2-28" fails here, while
  // "2026-02-30" fits the pattern and is refused by the constructor.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(t, 0, 4) || !digits(t, 5, 2) ||
      !digits(t, 8, 2))
    badValue("\"" + t + "\" is not a date (YYYY-MM-DD)");
  return YqDate(num(t, 0, 4), num(t, 5, 2), num(t, 8, 2));
}

std::string YqDate::format(const char* fmt) const {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 2026-12-19 becomes 126, 11 and 19. Weekday and
  // day of the year are left at 0, so fmt should keep to year, month and day.
  tm.tm_year = y_ - 1900;
  tm.tm_mon = m_ - 1;
  tm.tm_mday = d_;
  return strftimeOf(tm, fmt);
}

YqTime::YqTime(int hour, int minute, int second) : h_(hour), mi_(minute), s_(second) {
  // Hour 24 and second 60 are refused, so midnight has the single form 00.00.00.
  if (h_ < 0 || h_ > 23 || mi_ < 0 || mi_ > 59 || s_ < 0 || s_ > 59) badValue("no such time");
}

YqTime YqTime::fromText(const std::string& t) {
  if (t.size() != 8 || t[2] != '.' || t[5] != '.' || !digits(t, 0, 2) || !digits(t, 3, 2) ||
      !digits(t, 6, 2))
    badValue("\"" + t + "\" is not a time (HH.MM.SS)");
  return YqTime(num(t, 0, 2), num(t, 3, 2), num(t, 6, 2));
}

std::string YqTime::format(const char* fmt) const {
  std::tm tm{};
  // The date is set to 1 January 1970 because a day of the month of 0 is outside the range of tm.
  tm.tm_year = 70;
  tm.tm_mday = 1;
  tm.tm_hour = h_;
  tm.tm_min = mi_;
  tm.tm_sec = s_;
  return strftimeOf(tm, fmt);
}

YqTimestamp::YqTimestamp(const YqDate& date, const YqTime& time, int microsecond)
    : date_(date), time_(time), micro_(microsecond) {
  if (micro_ < 0 || micro_ > 999999) badValue("no such microsecond");
}

YqTimestamp YqTimestamp::fromText(const std::string& t) {
  // Ten characters of date, a dash and eight of time make 19, the shortest form; the check keeps
  // both substr calls below in range.
  if (t.size() < 19 || t[10] != '-') badValue("\"" + t + "\" is not a timestamp");
  YqDate d = YqDate::fromText(t.substr(0, 10));
  YqTime tm = YqTime::fromText(t.substr(11, 8));
  int micro = 0;
  if (t.size() > 19) {
    // n counts the digits after the point at index 19. A trailing point alone gives 0 and is
    // refused, as are more than six digits.
    size_t n = t.size() - 20;
    if (t[19] != '.' || n < 1 || n > 6 || !digits(t, 20, n)) badValue("\"" + t + "\" is not a timestamp");
    std::string f = t.substr(20);
    // The fraction is padded on the right to microseconds: ".5" becomes "500000", not 5.
    f.append(6 - n, '0');
    micro = std::stoi(f);
  }
  return YqTimestamp(d, tm, micro);
}

std::string YqTimestamp::format(const char* fmt) const {
  std::tm tm{};
  tm.tm_year = date_.year() - 1900;
  tm.tm_mon = date_.month() - 1;
  tm.tm_mday = date_.day();
  tm.tm_hour = time_.hour();
  tm.tm_min = time_.minute();
  tm.tm_sec = time_.second();
  return strftimeOf(tm, fmt);
}

std::string YqTimestamp::text() const {
  char micro[16];
  // strftime has no field for fractions, so they are added here, filled with zeros to six digits:
  // 7 gives ".000007".
  std::snprintf(micro, sizeof micro, ".%06d", micro_);
  return format("%Y-%m-%d-%H.%M.%S") + micro;
}

// YqAny ------------------------------------------------------------------------------------------

YqAny YqAny::fromUShort(uint16_t v) { YqAny a; a.kind_ = kYqUShort; a.v_ = int64_t{v}; return a; }
YqAny YqAny::fromShort(int16_t v) { YqAny a; a.kind_ = kYqShort; a.v_ = int64_t{v}; return a; }
// int64_t holds the full range of the 16-bit and 32-bit types, unsigned ones included, so widening
// loses nothing.
YqAny YqAny::fromULong(uint32_t v) { YqAny a; a.kind_ = kYqULong; a.v_ = int64_t{v}; return a; }
YqAny YqAny::fromLong(int32_t v) { YqAny a; a.kind_ = kYqLong; a.v_ = int64_t{v}; return a; }
YqAny YqAny::fromInt(int v) { YqAny a; a.kind_ = kYqInt; a.v_ = int64_t{v}; return a; }
YqAny YqAny::fromDouble(double v) { YqAny a; a.kind_ = kYqDouble; a.v_ = v; return a; }
YqAny::YqAny(const YqString& v) : kind_(kYqString), v_(v) {}
YqAny::YqAny(const YqDecimal& v) : kind_(kYqDecimal), v_(v) {}
YqAny::YqAny(const YqDate& v) : kind_(kYqDate), v_(v) {}
YqAny::YqAny(const YqTime& v) : kind_(kYqTime), v_(v) {}
YqAny::YqAny(const YqTimestamp& v) : kind_(kYqTimestamp), v_(v) {}
YqAny::YqAny(const YqByteArray& v) : kind_(kYqBytes), v_(v) {}
// An empty pointer becomes the null value, so a value built here as a collection has one behind
// it. The constructor for objects follows the same rule.
YqAny::YqAny(std::shared_ptr<yqCollection> v) : kind_(v ? kYqCollection : kYqNull) {
  if (v) v_ = std::move(v);
}
YqAny::YqAny(std::shared_ptr<YqDataObjectKQR> v) : kind_(v ? kYqObject : kYqNull) {
  if (v) v_ = std::move(v);
}

namespace {
// Because this does not return, the accessors below may end without a return statement.
[[noreturn]] void wrongKind(int kind) {
  throw YqException(qelrepo::kBadArgument, "DSE7014: " +
                                               std::string(qelrepo::codeText(qelrepo::kBadArgument)) +
                                               "; KQR7014E the value is of kind " +
                                               std::to_string(kind));
}
}  // namespace

// Accepts all the integer kinds, since they share one slot; a double or a numeric string throws.
int64_t YqAny::asInteger() const {
  if (auto p = std::get_if<int64_t>(&v_)) return *p;
  wrongKind(kind_);
}
double YqAny::asDouble() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  wrongKind(kind_);
}
// The reference points into this YqAny and ends with it, or when another value is assigned.
const YqString& YqAny::asString() const {
  if (auto p = std::get_if<YqString>(&v_)) return *p;
  wrongKind(kind_);
}
const YqDecimal& YqAny::asDecimal() const {
  if (auto p = std::get_if<YqDecimal>(&v_)) return *p;
  wrongKind(kind_);
}
const YqDate& YqAny::asDate() const {
  if (auto p = std::get_if<YqDate>(&v_)) return *p;
  wrongKind(kind_);
}
const YqTime& YqAny::asTime() const {
  if (auto p = std::get_if<YqTime>(&v_)) return *p;
  wrongKind(kind_);
}
const YqTimestamp& YqAny::asTimestamp() const {
  if (auto p = std::get_if<YqTimestamp>(&v_)) return *p;
  wrongKind(kind_);
}
const YqByteArray& YqAny::asByteArray() const {
  if (auto p = std::get_if<YqByteArray>(&v_)) return *p;
  wrongKind(kind_);
}
std::shared_ptr<yqCollection> YqAny::asCollection() const {
  if (auto p = std::get_if<std::shared_ptr<yqCollection>>(&v_)) return *p;
  wrongKind(kind_);
}
std::shared_ptr<YqDataObjectKQR> YqAny::asObject() const {
  if (auto p = std::get_if<std::shared_ptr<YqDataObjectKQR>>(&v_)) return *p;
  wrongKind(kind_);
}

std::string YqAny::text() const {
  switch (kind_) {
    case kYqNull: return "";
    case kYqUShort: case kYqShort: case kYqULong: case kYqLong: case kYqInt:
      return std::to_string(std::get<int64_t>(v_));
    case kYqDouble: {
      char buf[64];
      // Seventeen significant digits are enough to read back the same double: 0.5 prints as "0.5",
      // but 0.1 as "0.10000000000000001".
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
      std::string s = buf;
      for (char& c : s)
        if (c == ',') c = '.';  // C-locale form whatever LC_NUMERIC says
      return s;
    }
    case kYqString: return std::get<YqString>(v_).str();
    case kYqDecimal: return std::get<YqDecimal>(v_).text();
    case kYqDate: return std::get<YqDate>(v_).format("%Y-%m-%d");
    case kYqTime: return std::get<YqTime>(v_).format("%H.%M.%S");
    case kYqTimestamp: return std::get<YqTimestamp>(v_).text();
    case kYqBytes: return std::get<YqByteArray>(v_).text();
    // Collections and objects have no text form and end here; setData refuses them before they can
    // be stored as empty text.
    default: return "";
  }
}

// Collections ------------------------------------------------------------------------------------

const YqAny& yqIterator::next() {
  // Reading past the last element throws, so callers ask more() before each call.
  if (pos_ >= elems_->size())
    throw YqException(qelrepo::kBadHandle, "DSE7016: " +
                                               std::string(qelrepo::codeText(qelrepo::kBadHandle)) +
                                               "; KQR7016E the iterator is at its end");
  return (*elems_)[pos_++];
}

bool yqCollection::removeElementAt(size_t index) {
  if (index >= elems_.size()) return false;
  // Later elements move down by one, so a caller that removes several by index should go from the
  // highest to the lowest.
  elems_.erase(elems_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}
