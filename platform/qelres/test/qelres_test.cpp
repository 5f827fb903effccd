// qelrestest.cpp - the language rule, the lookup fallbacks and the cut on a UTF-8 boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qelres.h"
#include "qelresutf8.h"

using qelres::Language;

namespace {

// The tests below take expected texts from kRows[0], kRows[3] and kRows[4] by position, so a new
// row belongs at the end.
constexpr qelres::Row kRows[] = {
    {104, "Registry write failed", "\xe3\x83\xac\xe3\x82\xb8\xe3\x82\xb9\xe3\x83\x88\xe3\x83\xaa"},
    {200, "English only", nullptr},
    {201, "English only too", ""},
    {300, nullptr, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},  // Japanese only: 9 bytes
    {301, "", "\xe6\x97\xa5\xe6\x9c\xac"},
    {400, nullptr, nullptr},
    {401, "", ""},
    {500, "first", "first ja"},
    {500, "second", "second ja"},
};
constexpr qelres::Table kTable{kRows};

// Sets or clears the three variables for one case and puts them back afterwards.
class Environment {
 public:
  // The values are copied because a later setenv or unsetenv may invalidate what getenv returned.
  // had_ keeps a variable that was set but empty apart from one that was not set, so each is
  // restored as it was.
  Environment() {
    for (int i = 0; i < 3; ++i) {
      const char* v = getenv(kNames[i]);
      saved_[i] = v != nullptr ? v : "";
      had_[i] = v != nullptr;
    }
  }
  // The fixed language is also dropped, so a test that called setLanguage does not affect the next
  // one.
  ~Environment() {
    for (int i = 0; i < 3; ++i) set(i, had_[i] ? saved_[i].c_str() : nullptr);
    qelres::resetLanguage();
  }
  // Static, so it restores nothing by itself: an Environment must be alive around the calls.
  static void set(int i, const char* value) {
    if (value != nullptr) setenv(kNames[i], value, 1);
    else unsetenv(kNames[i]);
  }
  // The tests pass positions in this array to set(), so its order must stay as it is.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::string saved_[3];
  bool had_[3];
};

TEST(Language, FirstSetVariableDecides) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", nullptr, nullptr, Language::Japanese},
      {"", nullptr, "ja", Language::Japanese},            // empty counts as not set
      {nullptr, "C", "ja_JP", Language::English},         // LC_MESSAGES comes before LANG
      {nullptr, nullptr, nullptr, Language::English},     // none set
      {"", "", "", Language::English},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::English},
      {"en_US.UTF-8", nullptr, "ja_JP.UTF-8", Language::English},
      {nullptr, "ja_JP.eucJP", "en_GB", Language::Japanese},
      {nullptr, nullptr, "japanese", Language::Japanese},
      {nullptr, nullptr, "JA_JP", Language::English},     // the rule is "begins with ja"
      {nullptr, nullptr, "j", Language::English},
  };
  // One object around the loop is enough, since each case sets or clears all three variables and
  // nothing carries over from the case before.
  Environment env;
  for (const Case& c : cases) {
    Environment::set(0, c.lcAll);
    Environment::set(1, c.lcMessages);
    Environment::set(2, c.lang);
    EXPECT_EQ(qelres::systemLanguage(), c.expected)
        << "LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
        << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
    // With no language fixed, currentLanguage must follow the environment.
    EXPECT_EQ(qelres::currentLanguage(), c.expected);
  }
}

TEST(Language, FixedLanguageOverridesEnvironmentUntilReset) {
  Environment env;
  // The environment says Japanese and the fixed language is English, so each answer shows which of
  // the two was used.
  Environment::set(0, "ja_JP.UTF-8");
  qelres::setLanguage(Language::English);
  EXPECT_EQ(qelres::currentLanguage(), Language::English);
  // The one-argument text() goes through currentLanguage, so this covers the lookup as well as the
  // setting.
  EXPECT_EQ(kTable.text(500), "first");
  qelres::resetLanguage();
  EXPECT_EQ(qelres::currentLanguage(), Language::Japanese);
  EXPECT_EQ(kTable.text(500), "first ja");
}

TEST(Table, TextFallsBackToTheOtherLanguageThenToTheMarker) {
  struct Case {
    int id;
    Language lang;
    std::string expected;
  };
  const Case cases[] = {
      {104, Language::English, "Registry write failed"},
      {104, Language::Japanese, kRows[0].ja},
      {200, Language::Japanese, "English only"},
      {201, Language::Japanese, "English only too"},
      {300, Language::English, kRows[3].ja},
      {301, Language::English, kRows[4].ja},
      {400, Language::English, "?400"},   // row with no text at all
      {401, Language::Japanese, "?401"},
      {999, Language::English, "?999"},   // no row
      {-5, Language::Japanese, "?-5"},
      {500, Language::English, "first"},  // the first of two rows counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kTable.text(c.id, c.lang), c.expected) << c.id;
    char buf[64];
    // The buffer is larger than every expected text, so nothing is cut and load must agree with
    // text(), marker included. The count leaves out the terminator.
    EXPECT_EQ(kTable.load(c.id, c.lang, buf, sizeof buf), static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(buf), c.expected) << c.id;
  }
  // has() asks for a row, not for a text: 400 has a row and still gives the marker above.
  EXPECT_TRUE(kTable.has(400));
  EXPECT_FALSE(kTable.has(999));
  qelres::Table empty{std::span<const qelres::Row>{}};
  EXPECT_EQ(empty.text(1), "?1");
}

TEST(Table, LoadCutsOnACharacterBoundaryAndTerminates) {
  struct Case {
    int size;
    int copied;
  };
  // Text 300 is three three-byte characters (9 bytes).
  const Case cases[] = {{10, 9}, {20, 9}, {9, 6}, {8, 6}, {7, 6}, {6, 3}, {4, 3}, {3, 0}, {1, 0}};
  // Size 9 leaves room for 8 bytes: the third character would have only two of its three, so 6 are
  // copied. Size 7 leaves exactly 6, and both characters stay whole.
  for (const Case& c : cases) {
    char buf[32];
    // The fill makes a write past the given size visible: the byte at index c.size must still be
    // 'X'. The buffer must therefore stay larger than the largest size in the table, 20.
    memset(buf, 'X', sizeof buf);
    int n = kTable.load(300, Language::Japanese, buf, c.size);
    EXPECT_EQ(n, c.copied) << "size " << c.size;
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(std::string(buf, n), std::string(kRows[3].ja, c.copied));
    EXPECT_EQ(buf[c.size], 'X') << "wrote past the buffer, size " << c.size;
  }
  char small[3];
  EXPECT_EQ(kTable.load(999, Language::English, small, 3), 2);  // "?999" cut to "?9"
  EXPECT_STREQ(small, "?9");
  // A single char is enough, because sizes below 1 return before anything is written.
  char untouched = 'X';
  EXPECT_EQ(kTable.load(104, Language::English, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'X');
  EXPECT_EQ(kTable.load(104, Language::English, nullptr, 10), 0);
  EXPECT_EQ(kTable.load(104, Language::English, &untouched, -1), 0);
}

}  // namespace

TEST(Utf8, CutNeverSplitsACharacter) {
  // Four bytes would take in two of the last character's three. The lead byte is found two back
  // and needs three, so the cut falls before it.
  EXPECT_EQ(qelres::cutUtf8("ab\xE3\x81\x82", 4), "ab");
  EXPECT_EQ(qelres::cutUtf8("a\xC3\xA9", 2), "a");
  EXPECT_EQ(qelres::cutUtf8("a\xC3\xA9", 3), "a\xC3\xA9");
  EXPECT_EQ(qelres::cutUtf8("abc", 2), "ab");
  // Three bytes of a four-byte character are no character at all, so nothing remains.
  EXPECT_EQ(qelres::cutUtf8("\xF0\x9F\x98\x80z", 3), "");
  // A prefix whose last character is incomplete loses that character only.
  EXPECT_EQ(qelres::utf8CompleteLength("x\xE3\x81", 3), 1u);
  // Here the lead byte is three back and needs three, so the full length stands.
  EXPECT_EQ(qelres::utf8CompleteLength("x\xE3\x81\x82", 4), 4u);
}
