// qelres.h - string tables in English and Japanese with the same ids.
//
// A table is a constant array of {id, English, Japanese} rows that a module defines and hands to
// qelres::Table. Lookup never returns an empty text: a text missing in the chosen language falls
// back to the other language, and an id in neither gives the visible marker "?<id>".
// Safe from any thread (tables are immutable; the language is read once per lookup).
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace qelres {

enum class Language { English, Japanese };

// The system's language: Japanese when the first of LC_ALL, LC_MESSAGES, LANG that is set (and
// not empty) begins with "ja", English otherwise. Read from the environment at every call.
Language systemLanguage();

// A test or a program may fix the language; resetLanguage() returns to systemLanguage().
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
  // The rows must outlive the table (a module's table is a constant array). With several rows of
  // one id the first counts.
  constexpr explicit Table(std::span<const Row> rows) : rows_(rows) {}
  // The text of id in the current language, with the fallbacks above.
  std::string text(int id) const;
  std::string text(int id, Language lang) const;
  // Copies the text (current language, same fallbacks) into buf (size bytes, terminated, never
  // splitting a UTF-8 character) and returns the number of bytes copied without the terminator;
  // 0 when size < 1 or buf is null. Allocates nothing and never throws.
  int load(int id, char* buf, int size) const noexcept;
  int load(int id, Language lang, char* buf, int size) const noexcept;
  // True when the id is in the table.
  bool has(int id) const noexcept;

 private:
  // The text that lookup gives, or null for the "?<id>" marker.
  const char* find(int id, Language lang) const noexcept;
  std::span<const Row> rows_;
};

}  // namespace qelres
