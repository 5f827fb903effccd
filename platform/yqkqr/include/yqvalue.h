// yqvalue.h - the version-8 connector's values: YqAny and the kinds it holds (YqString,
// YqDecimal, YqDate, YqTime, YqTimestamp, YqByteArray), YqNVPair, the collection yqCollection,
// and YqException, which every failing connector call throws.
//
// Text forms read and written: date "%Y-%m-%d", time "%H.%M.%S", timestamp
// "%Y-%m-%d-%H.%M.%S" with an optional ".ffffff"; decimals in C-locale digits with a point.
// Values are plain objects: one thread at a time per object.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class YqDataObjectKQR;
class yqCollection;

// A connector failure: errorId the result code (qelrepo.h's catalogue, or a fault's code),
// text(0) "ID: text; KQRnnnnX detail", secondaryCode SQLite's code for 6056, else 0.
class YqException : public std::exception {
 public:
  YqException(long errorId, std::string text, long secondaryCode = 0);
  long errorId() const { return errorId_; }
  const char* text(int index = 0) const;  // only message 0 exists; others are ""
  long secondaryCode() const { return secondary_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  long errorId_;
  std::string text_;
  long secondary_;
};

class YqString {
 public:
  YqString() = default;
  YqString(const char* s) : s_(s ? s : "") {}
  YqString(std::string s) : s_(std::move(s)) {}
  const char* c_str() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  size_t length() const { return s_.size(); }
  // The text's integer value: an optional sign and the leading digits (0 when there are none).
  long asInt() const;
  bool operator==(const YqString& o) const { return s_ == o.s_; }

 private:
  std::string s_;
};

class YqDecimal {
 public:
  YqDecimal() = default;
  // From C-locale digits with an optional minus sign and point; throws YqException otherwise.
  explicit YqDecimal(const std::string& text);
  // text at the given scale (digits after the point), as the repository keeps it.
  YqDecimal(const std::string& text, int scale);
  const std::string& text() const { return text_; }
  int scale() const { return scale_; }

 private:
  std::string text_ = "0";
  int scale_ = 0;
};

class YqDate {
 public:
  YqDate() = default;
  YqDate(int year, int month, int day);
  static YqDate fromText(const std::string& text);  // "%Y-%m-%d"; throws when malformed
  std::string format(const char* fmt) const;          // strftime directives
  int year() const { return y_; }
  int month() const { return m_; }
  int day() const { return d_; }

 private:
  int y_ = 1, m_ = 1, d_ = 1;
};

class YqTime {
 public:
  YqTime() = default;
  YqTime(int hour, int minute, int second);
  static YqTime fromText(const std::string& text);  // "%H.%M.%S"; throws when malformed
  std::string format(const char* fmt) const;
  int hour() const { return h_; }
  int minute() const { return mi_; }
  int second() const { return s_; }

 private:
  int h_ = 0, mi_ = 0, s_ = 0;
};

class YqTimestamp {
 public:
  YqTimestamp() = default;
  YqTimestamp(const YqDate& date, const YqTime& time, int microsecond = 0);
  // "%Y-%m-%d-%H.%M.%S" with an optional ".ffffff"; throws when malformed.
  static YqTimestamp fromText(const std::string& text);
  std::string format(const char* fmt) const;
  std::string text() const;  // with ".ffffff"
  const YqDate& date() const { return date_; }
  const YqTime& time() const { return time_; }
  int microsecond() const { return micro_; }

 private:
  YqDate date_;
  YqTime time_;
  int micro_ = 0;
};

class YqByteArray {
 public:
  YqByteArray() = default;
  explicit YqByteArray(std::string bytes) : b_(std::move(bytes)) {}
  size_t length() const { return b_.size(); }
  const std::string& bytes() const { return b_; }
  std::string text() const { return b_; }

 private:
  std::string b_;
};

// Kind codes of a YqAny.
enum YqKind : int {
  kYqNull = 0, kYqUShort = 1, kYqShort = 2, kYqULong = 3, kYqLong = 4, kYqDouble = 5,
  kYqInt = 6, kYqString = 8, kYqDecimal = 9, kYqDate = 11, kYqTime = 12, kYqTimestamp = 13,
  kYqBytes = 18,
  kYqCollection = 30,  // a collection (the "YqParts" and "YqFolder" data)
  kYqObject = 31,      // a data or part object
};

class YqAny {
 public:
  YqAny() = default;  // the null value
  static YqAny fromUShort(uint16_t v);
  static YqAny fromShort(int16_t v);
  static YqAny fromULong(uint32_t v);
  static YqAny fromLong(int32_t v);
  static YqAny fromDouble(double v);
  static YqAny fromInt(int v);
  YqAny(const YqString& v);
  YqAny(const YqDecimal& v);
  YqAny(const YqDate& v);
  YqAny(const YqTime& v);
  YqAny(const YqTimestamp& v);
  YqAny(const YqByteArray& v);
  YqAny(std::shared_ptr<yqCollection> v);
  YqAny(std::shared_ptr<YqDataObjectKQR> v);

  int kind() const { return kind_; }
  bool isNull() const { return kind_ == kYqNull; }
  // Each throws YqException when the value is of another kind.
  int64_t asInteger() const;  // kinds 1 to 4 and 6
  double asDouble() const;
  const YqString& asString() const;
  const YqDecimal& asDecimal() const;
  const YqDate& asDate() const;
  const YqTime& asTime() const;
  const YqTimestamp& asTimestamp() const;
  const YqByteArray& asByteArray() const;
  std::shared_ptr<yqCollection> asCollection() const;
  std::shared_ptr<YqDataObjectKQR> asObject() const;
  // The value's text in the forms above (numbers in decimal; "" for the null value).
  std::string text() const;

 private:
  int kind_ = kYqNull;
  std::variant<std::monostate, int64_t, double, YqString, YqDecimal, YqDate, YqTime, YqTimestamp,
               YqByteArray, std::shared_ptr<yqCollection>, std::shared_ptr<YqDataObjectKQR>>
      v_;
};

class YqNVPair {
 public:
  YqNVPair(std::string name, YqAny value) : name_(std::move(name)), value_(std::move(value)) {}
  const std::string& name() const { return name_; }
  const YqAny& value() const { return value_; }

 private:
  std::string name_;
  YqAny value_;
};

class yqIterator {
 public:
  explicit yqIterator(const std::vector<YqAny>* elems) : elems_(elems) {}
  bool more() const { return pos_ < elems_->size(); }
  const YqAny& next();  // throws YqException past the end

 private:
  const std::vector<YqAny>* elems_;
  size_t pos_ = 0;
};

class yqCollection {
 public:
  size_t cardinality() const { return elems_.size(); }
  void addElement(YqAny value) { elems_.push_back(std::move(value)); }
  // Valid while the collection is not changed.
  yqIterator createIterator() const { return yqIterator(&elems_); }
  void apply(const std::function<void(YqAny&)>& fn) {
    for (auto& e : elems_) fn(e);
  }
  // Removes the element at index (in iteration order); false when there is none.
  bool removeElementAt(size_t index);
  void removeAll() { elems_.clear(); }

 private:
  std::vector<YqAny> elems_;
};
