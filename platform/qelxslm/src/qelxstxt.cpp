// qelxstxt.cpp - short English texts for the library's result codes and their details.
#include <cstdio>

#include "qelresutf8.h"
#include "qelxsimpl.h"

namespace {

// One row of a code-to-text table. qelxsResultText looks the result code up in kResults first and,
// for two of those codes, the detail in a table of its own. The tables must stay separate because
// their numbers overlap: 4 is "too many sessions" as a detail but "resource shortage" as a NACK
// code.
struct Text {
  int code;
  const char* text;
};

const Text kResults[] = {
    {QELXS_RC_OK, "success"},
    {QELXS_RC_INVALID_ARG, "invalid argument"},
    {QELXS_RC_NO_MEMORY, "memory ran out"},
    {QELXS_RC_SLM, "failure in the Salutation Manager"},
    {QELXS_RC_NO_UNIT, "no document storage unit answers"},
    {QELXS_RC_NACK, "negative acknowledgement"},
    {QELXS_RC_CLOSED, "session closed by the other side"},
    {QELXS_RC_TIMEOUT, "no answer in time"},
    {QELXS_RC_FILE, "local file error"},
};

const Text kSlmDetails[] = {
    {QELXS_DETAIL_BAD_HANDLE, "bad unit handle"},
    {QELXS_DETAIL_PROTOCOL, "protocol error"},
    {QELXS_DETAIL_NOT_AVAILABLE, "unit not available"},
    {QELXS_DETAIL_TOO_MANY_SESSIONS, "too many sessions"},
    {QELXS_DETAIL_ANONYMOUS, "a session without user and password is not allowed"},
    {QELXS_DETAIL_AUTHENTICATION, "authentication failure"},
    {QELXS_DETAIL_NOT_INITIALIZED, "library not initialised"},
    {QELXS_DETAIL_BAD_SLMID, "bad SLMID"},
};

// The general NACK codes; codes from 128 on depend on the command.
const Text kNackCodes[] = {
    {1, "syntax error"},
    {2, "incorrect message sequence number"},
    {3, "system error"},
    {4, "resource shortage"},
    {5, "message unknown or not supported"},
    {6, "message not supported for this class of user"},
    {7, "message not allowed at this point"},
    {8, "unknown parameter tag"},
};

// The array is taken by reference so that N is deduced and a new row needs no count elsewhere. The
// first match wins, and an unknown code gives nullptr, which lets the caller print the bare number
// instead.
template <size_t N>
const char* find(const Text (&table)[N], int code) {
  for (const Text& t : table)
    if (t.code == code) return t.text;
  return nullptr;
}

}  // namespace

// Returns the caller's own buffer, so the call can stand directly in a print statement. A null
// buffer or a size below 1 is handed back untouched; otherwise snprintf cuts the text to size - 1
// characters and terminates it. NACK detail 3 gives "negative acknowledgement (NACK code 3: system
// error)", while 129, which has no row, gives "negative acknowledgement (NACK code 129)".
extern "C" QELXS_API const char* qelxsResultText(int rc, int detail, char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  const char* text = find(kResults, rc);
  if (!text) {
    std::snprintf(buffer, (size_t)size, "result %d", rc);
    return buffer;
  }
  const char* d = nullptr;
  switch (rc) {
    case QELXS_RC_SLM:
      d = find(kSlmDetails, detail);
      if (d)
        std::snprintf(buffer, (size_t)size, "%s (%s)", text, d);
      else
        std::snprintf(buffer, (size_t)size, "%s (detail 0x%x)", text, (unsigned)detail);
      break;
    case QELXS_RC_NACK:
      d = find(kNackCodes, detail);
      if (d)
        std::snprintf(buffer, (size_t)size, "%s (NACK code %d: %s)", text, detail, d);
      else
        std::snprintf(buffer, (size_t)size, "%s (NACK code %d)", text, detail);
      break;
    // For these two results the detail is an errno value; 0 means there is none, so the brackets
    // are dropped.
    case QELXS_RC_FILE:
    case QELXS_RC_NO_UNIT:
      if (detail)
        std::snprintf(buffer, (size_t)size, "%s (errno %d)", text, detail);
      else
        std::snprintf(buffer, (size_t)size, "%s", text);
      break;
    default:
      std::snprintf(buffer, (size_t)size, "%s", text);
  }
  return buffer;
}

namespace qelxs {

// Needs size to be at least 1: the limit is unsigned, so a size of 0 would wrap round to a huge
// one. The byte held back is for the terminator, which goes right after the cut text, not at the
// buffer's end.
void copyTextCut(const std::string& text, char* buffer, int size) {
  const std::string_view cut = qelres::cutUtf8(text, (size_t)size - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

}  // namespace qelxs
