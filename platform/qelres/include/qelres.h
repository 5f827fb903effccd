// qelres.h - string tables in English and Japanese with the same ids.
//
// A table is a constant array of {id, English, Japanese} rows that a module defines and hands to
// QelResTable. Lookup never returns an empty text: a text missing in the chosen language falls
// back to the other language, and an id in neither gives the visible marker "?<id>".
// Safe from any thread (tables are immutable; the language is read once per lookup).
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace qelres {

enum class Language { English, Japanese };

// The system's language: Japanese when the first of LC_ALL, LC_MESSAGES, LANG that is set (and
// not empty) begins with "ja", English otherwise.
Language systemLanguage();

// A test or a program may fix the language; reset() returns to systemLanguage().
void setLanguage(Language lang);
void resetLanguage();
Language currentLanguage();

struct Row {
  int id;
  const char* en;  // null or "" where the text exists only in Japanese
  const char* ja;  // null or "" where the text exists only in English
};

class Table {
 public:
  explicit Table(std::span<const Row> rows) : rows_(rows) {}
  // The text of id in the current language, with the fallbacks above.
  std::string text(int id) const;
  std::string text(int id, Language lang) const;
  // Copies the text into buf (size bytes, terminated, never splitting a UTF-8 character) and
  // returns the number of bytes copied without the terminator; 0 when size < 1 or buf is null.
  int load(int id, char* buf, int size) const;
  // True when the id is in the table.
  bool has(int id) const;

 private:
  std::span<const Row> rows_;
};

}  // namespace qelres
