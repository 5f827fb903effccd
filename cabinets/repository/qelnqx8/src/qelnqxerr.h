// qelnqxerr.h - the texts of the version-8 cabinet's results: the cabinet's codes 2001 to 2013
// and 99999 for qelDfGetErrorMsg, with a short excerpt of the connector's last error text after
// 2001, 2002, 2003, 2010 and 2011 (so a NACK and the operation log say which repository message
// caused the failure); and the text a dialog's error box shows for a failed repository call.
// No repository text is ever used as a format. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace qelnqx {

// The excerpt appended for the text e (the connector's last error text): "  (<e before its
// first ':'>[ [<seven characters from the KQR after its first ';'>]])" when e holds a ':';
// "  (<eight characters from offset 18>)" when e begins with '[' and is longer than 26
// characters; "" otherwise.
std::string repositoryExcerpt(const std::string& e);

// Message 225 with the attribute type's name (e) in place of its %s, cut to 511 bytes.
std::string rangeMessage(const std::string& e);

// qelDfGetErrorMsg: the text of rc with last (the last repository error text) into buf, cut
// with its terminator within size (never inside a character); buf, or null (buf untouched)
// when rc is not one of the cabinet's codes.
char* errorMessage(int rc, const std::string& last, char* buf, int size);

// A dialog's error box after a repository call gave rc with the secondary code: message 225
// for 99999, else the last repository error text unchanged (cut to 511 bytes); when that is
// empty, "QX Error: RC=<rc> ExtRC=<code>" ("QX Error: RC=<rc>" for the code 0).
std::string repositoryErrorText(int32_t rc, int32_t code);

}  // namespace qelnqx
