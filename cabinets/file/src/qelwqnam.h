// qelwqnam.h - the names the file cabinet gives placed files and document directories: the
// four file-name formats and the page names inside a document directory, the cleaning of texts
// that come from a sender or an operator, the check that a name is free, and joined paths.
// Pure except isNameFree (reads a directory) and the clock of format 1; safe from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qelwq {

// The file-name formats of a folder's DataFileName, and the page names of a document directory.
enum : int {
  kNameNumber = 0,    // "%08d" of the document number
  kNameTime = 1,      // "YYYYMMDDhhmmss" of the local time
  kNameUser = 2,      // UserString, then "%08d"
  kNameComment = 3,   // the cleaned comment, then "%08d"
  kNamePage = 100,    // "%08d" of the page (inside a document directory)
};

// A text made safe to stand in a file name: leading and trailing blanks dropped; each of
// " : < > / * ? | \ and every control character (NUL included) becomes '_'; a byte that does not
// begin or continue a valid UTF-8 character becomes '_'; a leading '-' becomes '_'; then the text
// is cut to at most maxBytes on a character boundary. Multi-byte characters stay whole.
std::string cleanNameText(std::string_view text, size_t maxBytes);

// The name of document number n in the format (kNameNumber .. kNameComment): longest is the
// longest name in bytes; the text part of formats 2 and 3 is cut to longest - 8 bytes. t is the
// time of format 1. Empty when no name fits (longest below the digits) or the format is unknown.
std::string makeFileName(int format, uint32_t n, std::string_view userString,
                         std::string_view comment, std::time_t t, size_t longest);

// The longest name in the directory dir with the extension ext ("" for none): within NAME_MAX
// and, with the directory, within PATH_MAX. 0 when nothing fits.
size_t longestName(const std::string& dir, std::string_view ext);

// Upper-cased (ASCII) form of a name, for the case-insensitive checks.
std::string upperName(std::string_view name);

// True when the directory holds no entry (file, directory or anything else) named name or
// name.<anything> and, when dscNumber is not 0, no "<dscNumber>.dsc"; both compared without
// ASCII case. An unreadable directory counts as free (the exclusive create decides).
bool isNameFree(const std::string& dir, std::string_view name, uint32_t dscNumber);

// The names of one directory for many isNameFree questions (ASCII case ignored). The first
// question after load is one isNameFree pass that keeps nothing; for the questions after it the
// directory is read once and kept.
class DirectoryNames {
 public:
  // Points at the directory again (forgets what was read); an unreadable one holds none.
  void load(const std::string& dir);
  // isNameFree over the directory as read.
  bool isFree(std::string_view name, uint32_t dscNumber);

 private:
  void list();
  std::string_view nameAt(uint32_t start) const;

  std::string dir_;
  bool asked_ = false;   // a question was answered since load
  bool listed_ = false;  // text_ and starts_ hold the directory
  std::string text_;     // the names, upper-cased, each ended by '\0'
  std::vector<uint32_t> starts_;  // where each name begins in text_, sorted by name
};

// dir and name joined with exactly one '/', then ".ext" when ext is not empty.
std::string joinPath(std::string_view dir, std::string_view name, std::string_view ext);

// dir with a trailing '/' (unchanged when it has one).
std::string withSlash(std::string_view dir);

}  // namespace qelwq
