// qelwueir.cpp - parsing of error records.
#include "qelwueir.h"

#include <cstdio>
#include <vector>

namespace qelwu {

namespace {

// A decimal number of at most 32 bits; 0 for an empty field or any other text.
uint32_t decimal(std::string_view s) {
  uint64_t v = 0;
  // Ten digits are at most 9999999999, which cannot overflow the 64-bit sum. 4294967295 is the
  // largest number returned as it is; 4294967296 becomes 0.
  if (s.empty() || s.size() > 10) return 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v > UINT32_MAX ? 0 : static_cast<uint32_t>(v);
}

// An empty text also passes, so the callers check or fix the length first.
bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void parseErrorRecord(std::string_view comment, DocInfo* doc) {
  const size_t lastTab = comment.rfind('\t');
  const std::string_view message =
      lastTab == std::string_view::npos ? comment : comment.substr(lastTab + 1);
  // An empty text after the last TAB leaves doc->message as the caller had it.
  if (!message.empty()) doc->message = std::string(message);
  if (lastTab == std::string_view::npos) return;

  std::vector<std::string_view> fields;
  size_t start = 0;
  // The loop ends after eight fields or at the text behind the last TAB, whichever comes first, so
  // a longer comment is not split further.
  while (fields.size() < 8) {
    const size_t tab = comment.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(comment.substr(start));
      break;
    }
    fields.push_back(comment.substr(start, tab - start));
    start = tab + 1;
  }
  // An index past the last field reads as an empty view, which decimal() turns into 0.
  auto value = [&](size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
  doc->dateTime = std::string(value(0));
  doc->sourceFuName = std::string(value(1));
  doc->sourceHostName = std::string(value(3));
  doc->sourceFolderComment = std::string(value(4));
  doc->destinationFolderId = decimal(value(5));
  doc->documentNumber = decimal(value(6));
  doc->errorDocumentId = decimal(value(7));
}

uint64_t dateKey(std::string_view t) {
  std::string digits;
  if (t.size() == 14 && allDigits(t)) {
    digits = std::string(t);
  } else if (t.size() == 19 && t[4] == '/' && t[7] == '/' && t[10] == ' ' && t[13] == ':' &&
             t[16] == ':') {
    // These are the offsets of year, month, day, hour, minute and second. "2026/12/19 04:15:00"
    // yields "20261219041500", so both written forms of a time compare equal.
    for (size_t i : {0u, 5u, 8u, 11u, 14u, 17u}) {
      const std::string_view part = t.substr(i, i == 0 ? 4 : 2);
      if (!allDigits(part)) return 0;
      digits += part;
    }
  } else {
    return 0;
  }
  // The text is exactly 14 digits on both ways here, so the conversion neither throws nor
  // overflows.
  return std::stoull(digits);
}

std::string displayDate(std::string_view t) {
  if (t.size() != 14 || !allDigits(t)) return std::string(t);
  std::string out(t.substr(0, 4));
  out += '/';
  out += t.substr(4, 2);
  out += '/';
  out += t.substr(6, 2);
  out += ' ';
  out += t.substr(8, 2);
  out += ':';
  out += t.substr(10, 2);
  out += ':';
  out += t.substr(12, 2);
  return out;
}

std::string slmAddressText(const SLMID& id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", id.bytes[1], id.bytes[2], id.bytes[3],
                id.bytes[4]);
  return buf;
}

}  // namespace qelwu
