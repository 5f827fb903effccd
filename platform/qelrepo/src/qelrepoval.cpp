// qelrepoval.cpp - reading a value text as its attribute's type reads it. A value is kept only
// in the form its type gives it; a text the type cannot read, or out of range, is refused.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "qelrepoimpl.h"

namespace qelrepo {
namespace {

// Checks a value text against its attribute's type and rewrites it in one stored form, so that
// equal numbers written differently are kept alike. parseValue picks the case by type and leans on
// the small readers above it for integers, dates and times; a timestamp is checked as a date and a
// time joined by a dash. A text that does not fit comes back as kBadValue with the attribute's
// name and the reason, and the output string is then left untouched.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Checks nothing itself: callers pass two or four characters that allDigits has accepted, so the
// result cannot overflow.
int num(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

Status refused(const AttrDef& def, const char* why) {
  Status st;
  st.code = kBadValue;
  st.detail = "attribute " + def.name + ": " + why;
  return st;
}

// An optional minus sign and decimal digits only.
bool readInteger(std::string_view s, int64_t* out) {
  std::string_view digits = (!s.empty() && s[0] == '-') ? s.substr(1) : s;
  // Eighteen digits always fit in 64 bits, so the conversion cannot overflow. A lone "-" leaves no
  // digits and is refused, as is a leading plus.
  if (!allDigits(digits) || digits.size() > 18) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool validDate(std::string_view s) {
  // YYYY-MM-DD
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!allDigits(y) || !allDigits(m) || !allDigits(d)) return false;
  int yy = num(y), mm = num(m), dd = num(d);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (yy < 1 || mm < 1 || mm > 12 || dd < 1) return false;
  int last = kDays[mm - 1];
  // 2000 and 2024 have a 29 February, 1900 has none.
  if (mm == 2 && ((yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0)) last = 29;
  return dd <= last;
}

// Hours run to 23 and seconds to 59, so 24.00.00 and a leap second are refused.
bool validTime(std::string_view s) {
  // HH.MM.SS
  if (s.size() != 8 || s[2] != '.' || s[5] != '.') return false;
  auto h = s.substr(0, 2), m = s.substr(3, 2), c = s.substr(6, 2);
  return allDigits(h) && allDigits(m) && allDigits(c) && num(h) < 24 && num(m) < 60 &&
         num(c) < 60;
}

}  // namespace

// An empty text is kept for the string and lob types and refused for all others. Callers that take
// "" as "no value" must decide so before they call.
Status parseValue(const AttrDef& def, const std::string& text, std::string* stored) {
  switch (def.type) {
    case kVString:
    case kFString:
    case kClob:
    case kBlob:
      // The length counts bytes, not characters, so a UTF-8 text may reach it sooner than its
      // letters suggest.
      if (static_cast<int64_t>(text.size()) > def.length) return refused(def, "too long");
      *stored = text;
      return {};
    case kShort:
    case kLong: {
      int64_t v = 0;
      if (!readInteger(text, &v)) return refused(def, "not an integer");
      // The range follows the type: 32768 is refused for a short and kept for a long. Rewriting
      // the number drops leading zeros, so "007" is stored as "7".
      const int64_t lo = def.type == kShort ? INT16_MIN : INT32_MIN;
      const int64_t hi = def.type == kShort ? INT16_MAX : INT32_MAX;
      if (v < lo || v > hi) return refused(def, "out of range");
      *stored = std::to_string(v);
      return {};
    }
    case kFloat:
    case kDouble: {
      // Any C-locale notation of a finite number; from_chars is locale-free.
      double v = 0;
      std::string_view s = text;
      // from_chars takes no leading plus, so one is removed. The two checks after this refuse
      // "++1" and "+-1"; the latter would otherwise pass as -1.
      if (!s.empty() && s[0] == '+') s.remove_prefix(1);
      if (!s.empty() && s[0] == '+') return refused(def, "not a number");
      if (text.size() > 1 && text[0] == '+' && text[1] == '-') return refused(def, "not a number");
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      // The whole text must be used up, so "1.5x" is refused. from_chars also reads "inf" and
      // "nan", hence the test for a finite value.
      if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty() ||
          !std::isfinite(v))
        return refused(def, r.ec == std::errc::result_out_of_range ? "out of range"
                                                                   : "not a number");
      if (def.type == kFloat && std::fabs(v) > FLT_MAX) return refused(def, "out of range");
      char buf[64];
      // Seventeen significant digits bring the same double back when the text is read again; 0.1
      // is stored as 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", v);
      // %.17g never writes a comma: the text stays C-locale whatever LC_NUMERIC says.
      std::string out = buf;
      // snprintf takes its decimal sign from the locale, so a comma is turned into a dot.
      for (char& c : out)
        if (c == ',') c = '.';
      *stored = out;
      return {};
    }
    case kDecimal: {
      std::string_view s = text;
      bool neg = false;
      if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
      }
      // With precision 5 and scale 2, "-007.500" gives whole "7" and frac "50" and is stored as
      // "-7.50". Digits are needed on both sides of a dot: ".5" and "5." are refused.
      size_t dot = s.find('.');
      std::string_view whole = s.substr(0, dot);
      std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
      if (!allDigits(whole) || (dot != std::string_view::npos && !allDigits(frac)))
        return refused(def, "not a decimal");
      while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
      // Digits beyond the scale would be lost: refused rather than rounded (zeros excepted).
      while (static_cast<int>(frac.size()) > def.scale && frac.back() == '0') frac.remove_suffix(1);
      if (static_cast<int>(frac.size()) > def.scale) return refused(def, "too many decimals");
      // A lone zero counts as no digit, so that 0.25 fits when precision equals scale.
      const int intDigits = (whole == "0") ? 0 : static_cast<int>(whole.size());
      if (intDigits > def.precision - def.scale) return refused(def, "out of range");
      std::string out(whole);
      if (def.scale > 0) {
        out += '.';
        out += frac;
        // frac is no longer than the scale by now, so the unsigned subtraction cannot wrap.
        out.append(static_cast<size_t>(def.scale) - frac.size(), '0');
      }
      // Minus zero loses its sign: "-0.00" is stored as "0.00".
      bool zero = out.find_first_not_of("0.") == std::string::npos;
      *stored = (neg && !zero) ? "-" + out : out;
      return {};
    }
    case kDate:
      if (!validDate(text)) return refused(def, "not a date (YYYY-MM-DD)");
      *stored = text;
      return {};
    case kTime:
      if (!validTime(text)) return refused(def, "not a time (HH.MM.SS)");
      *stored = text;
      return {};
    case kTimestamp: {
      // YYYY-MM-DD-HH.MM.SS with an optional .ffffff (1 to 6 digits), kept with 6.
      std::string_view s = text;
      if (s.size() < 19 || s[10] != '-' || !validDate(s.substr(0, 10)) ||
          !validTime(s.substr(11, 8)))
        return refused(def, "not a timestamp (YYYY-MM-DD-HH.MM.SS.ffffff)");
      std::string frac;
      if (s.size() > 19) {
        // The limit of 26 is 19 characters, the dot and six digits. A dot with nothing after it
        // fails allDigits.
        if (s[19] != '.' || s.size() > 26 || !allDigits(s.substr(20)))
          return refused(def, "not a timestamp (YYYY-MM-DD-HH.MM.SS.ffffff)");
        frac = std::string(s.substr(20));
      }
      // The digits are filled up on the right, as a fraction needs: ".5" becomes ".500000", and no
      // fraction becomes ".000000".
      frac.append(6 - frac.size(), '0');
      *stored = std::string(s.substr(0, 19)) + "." + frac;
      return {};
    }
    default:
      return refused(def, "type without values");
  }
}

}  // namespace qelrepo
