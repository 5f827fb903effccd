// qelncerr.h - the texts of the version-7 repository's results for the operator: the message
// table of the codes our repository gives (one row each, its text from the repository's
// catalogue), and the plain "QX Error" line for every other code. No catalogue text is used as
// a format: only our own texts of 6056 and 6288 carry numbers, and they are filled in as data.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qelnc {

struct QxMessageRow {
  int32_t code;
  char severity;  // the message id's letter: W warning, A action, E error
};

// The message table, in its search order.
std::span<const QxMessageRow> messageTable();

// The repository message text of rc: "KLV<code><severity>: <text>" (6056 and 6288 with ext and
// the last reason code printed unsigned) into buf cut to size with its terminator; true when rc
// has a row (buf untouched otherwise).
bool repositoryMessageText(int32_t rc, int32_t ext, char* buf, size_t size);

// The text a dialog shows for a repository result: "" for 0, the message text, else the
// "QX Error" line of QX_errorText.
std::string repositoryErrorText(int32_t rc, int32_t ext);

}  // namespace qelnc
