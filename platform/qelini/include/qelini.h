// qelini.h - private-profile INI files: "[section]" lines and "key=value" lines under them.
//
// Section and key names are compared without regard to ASCII case and keep the case they were
// first written with; lines that are neither (comments, blank lines) are kept where they stand,
// and sections and keys that a change does not touch are kept with their order. A value is one
// line: a CR or LF given in a value is written as a blank. Structs are written as hex digit
// pairs followed by one check byte (the sum of the bytes modulo 256), as the private-profile
// struct calls do.
//
// A Profile is a plain value (not shared between threads unless the caller guards it). The file
// calls are safe from any thread; each reports a failure by its result, an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelini {

class Profile {
 public:
  // Reads INI text (LF or CR LF line ends). Never fails: a line that is not a section or a key
  // is kept as it is.
  static Profile parse(std::string_view text);
  // The text of the file, each line ended by LF.
  std::string text() const;

  // Section names in file order.
  std::vector<std::string> sectionNames() const;
  bool hasSection(std::string_view section) const;

  // The value of the key: true when the key is present (*value set), false otherwise.
  bool getString(std::string_view section, std::string_view key, std::string* value) const;
  // The value, or fallback when the key is missing.
  std::string getString(std::string_view section, std::string_view key,
                        std::string_view fallback) const;
  // The leading decimal digits of the value (an optional '-' first) as a number; fallback when
  // the key is missing or its value does not begin with a digit. Saturates at the int limits.
  int getInt(std::string_view section, std::string_view key, int fallback) const;
  // Reads a struct written by putStruct into out (exactly size bytes): false when the key is
  // missing, the value has another length, a non-hex digit, or a wrong check byte (out is then
  // left as it was).
  bool getStruct(std::string_view section, std::string_view key, void* out, size_t size) const;

  // Sets the key (adding the section at the end and the key at the end of its section when they
  // are missing). CR and LF in the value become blanks.
  void putString(std::string_view section, std::string_view key, std::string_view value);
  void putInt(std::string_view section, std::string_view key, int value);
  void putStruct(std::string_view section, std::string_view key, const void* data, size_t size);

  // A value that must come back byte for byte (an owner or comment text with line breaks,
  // control bytes or blanks at its ends): putText writes it as it stands when it needs no
  // escape, otherwise in double quotes with \\, \", \n, \r, \t and \xHH for the other
  // control bytes. getText undoes that for a value that begins and ends with a double quote and
  // holds only those escapes; any other value is returned as it stands, so plain values written
  // by putString or by hand read the same.
  void putText(std::string_view section, std::string_view key, std::string_view value);
  bool getText(std::string_view section, std::string_view key, std::string* value) const;

 private:
  struct Line {
    std::string text;  // the line as written (for a key line: rebuilt on change)
    std::string key;   // empty for a section, comment or blank line
    std::string value;
  };
  struct Section {
    std::string name;         // empty for the lines before the first section
    bool header = false;      // has a "[name]" line
    std::vector<Line> lines;  // the lines after the header
  };
  const Line* find(std::string_view section, std::string_view key) const;
  std::vector<Section> sections_;
};

// Reads the file at path into *profile. 0, or the errno value (ENOENT when it does not exist).
int load(const std::string& path, Profile* profile);

// Writes a new file at path, whole or not at all: written and synced as "<path>.new<n>" (created
// exclusively, mode 0666 less the umask), then hard-linked to path and the side name removed; a
// process killed meanwhile leaves at most the side file. On a file system without hard links
// the file is created exclusively at path and written there. 0; EEXIST when any entry has that
// name (nothing is written into it); another errno value when the write or the sync failed, in
// which case nothing is left.
int writeNew(const std::string& path, const Profile& profile);

// Replaces the file at path with the profile: a new file beside it, synced, renamed over it.
// 0 or the errno value; on a failure the old file is unchanged.
// mode (less the umask) is the new file's: 0600 for a file that holds secrets.
int replace(const std::string& path, const Profile& profile, unsigned mode = 0666);

// Write seam for tests: every write of writeNew and replace goes through it (null restores
// ::write). Process-wide; set it before starting anything that writes.
using WriteFn = long (*)(int fd, const void* data, size_t len);
void setWriteFn(WriteFn fn);

}  // namespace qelini
