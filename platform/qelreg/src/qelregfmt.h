// qelregfmt.h - the text form of registry trees that `qelreg export` writes and `qelreg import`
// reads, and the encodings it shares with the tool's output.
//
//   qelreg-export 1                          first line, always
//   key "HKEY_LOCAL_MACHINE\\SOFTWARE\\A"    a key (full path); the values below belong to it
//   dword "Port" 8000                        decimal 0 .. 4294967295
//   sz "Path" "/opt/quarrix varnok"          the text without terminator
//   binary "Blob" "00ff10"                   hex, two digits a byte ("" when empty)
//
// Names, paths and texts are quoted: inside the quotes \\ is a backslash, \" a quote, \n \r \t
// those controls and \xHH any byte; other control bytes are always written as \xHH, bytes from
// 0x80 up (UTF-8) as they are. Blank lines and lines starting with # are ignored; fields are
// separated by spaces or tabs. Every name and value, byte for byte, survives export and import.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qelreg.h"

namespace qelreg::fmt {

std::string quote(std::string_view s);
std::string toHex(std::string_view bytes);
// False when hex has an odd length or a non-hex digit.
bool fromHex(std::string_view hex, std::string* bytes);
const char* typeName(Type t);  // "dword", "sz", "binary"; "unknown" otherwise

// One value as "<type> <quoted name> <data>" (a line of the text form, without newline).
std::string valueLine(std::string_view name, Type type, std::string_view data);

// One parsed line of the text form.
struct Entry {
  bool isKey = false;
  std::string key;   // the key path (isKey) or the key the value belongs to
  std::string name;  // value name
  Type type = Type::None;
  std::string data;  // stored form: dword as 4 bytes, sz without terminator
};

// Parses a whole file. On failure *error says which line and why.
bool parse(std::string_view text, std::vector<Entry>* entries, std::string* error);

// Writes the tree below key (key included) in the text form. kOk or the failing call's code.
int exportTree(Registry& reg, std::string_view key, std::string* text);
// Applies parsed entries in one transaction: all or nothing. *error names the failing entry.
int importEntries(Registry& reg, const std::vector<Entry>& entries, std::string* error);

}  // namespace qelreg::fmt
