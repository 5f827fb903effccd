// The definition dialog's rules without the window: taking a definition (messages 61262,
// 61263, 61264, 61334), used folders, hidden folders, byte limits of the edits; the option
// pages' ranges and what their OK copies back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelwmcpyopt.h"
#include "qelwmcpytdf.h"

namespace {

using namespace qelwmcpy;

// Checks the dialog's and option pages' rules as plain function calls, with no window or unit
// behind them. Small builders make unit ids that differ in one byte, stored definitions, and an
// input that is acceptable as it stands. The table cases then spoil one part of that input and
// compare the message number, where 0 means the definition is taken. The remaining tests probe the
// edges of folder hiding, byte limits and number ranges, and which option changes reach the
// library.
SLMID id(uint8_t b) {
  SLMID s{};
  s.bytes[0] = 1;
  s.bytes[4] = b;
  return s;
}

// The unit id and folder together make the source that duplicates are judged by; the destination
// is only filler.
TransferInfo def(uint8_t unit, uint32_t folder) {
  TransferInfo t;
  t.SlmId = id(unit);
  t.FUName = "unit";
  t.FolderId = folder;
  t.destinations = {{5, ""}};
  return t;
}

// A complete pick that is accepted unless its source is already in the list. The host, hFU and
// folder name are checked again in the resulting definition.
TakeInput pickFolder(uint8_t unit, uint32_t folder) {
  TakeInput in;
  in.pick = TreePick::Folder;
  in.server.SlmId = id(unit);
  in.server.FUName = "unit";
  in.server.hFU = 3;
  in.server.HostName = "host";
  in.folder = {folder, "Scans", false};
  in.destinations = {{5, "Inbox"}, {8, ""}};
  return in;
}

TEST(TransferDefinitionRules, TakingADefinition) {
  // Index 0 is unit 1 and index 1 is unit 2, both with folder 10. With edited = 0, picking unit 1
  // meets only the entry being edited and passes, while picking unit 2 collides with index 1 and
  // gives 61334. Unit 3 is new although its folder number is the same.
  const std::vector<TransferInfo> list = {def(1, 10), def(2, 10)};
  struct Case {
    const char* name;
    TakeInput in;
    int message;
  } cases[] = {
      {"nothing selected", [] { TakeInput i; return i; }(), 61262},
      {"a server item", [] { TakeInput i; i.pick = TreePick::ServerItem; return i; }(), 61263},
      {"the searching root", [] { TakeInput i; i.pick = TreePick::OtherRoot; return i; }(), 61262},
      {"a placeholder", [] { TakeInput i; i.pick = TreePick::Placeholder; return i; }(), 61262},
      {"no destination", [] { auto i = pickFolder(3, 10); i.destinations.clear(); return i; }(),
       61264},
      {"a destination row without a folder",
       [] { auto i = pickFolder(3, 10); i.destinationMissing = true; return i; }(), 61264},
      {"the same source added twice", pickFolder(1, 10), 61334},
      {"editing a definition without changing its folder",
       [] { auto i = pickFolder(1, 10); i.edited = 0; return i; }(), 0},
      {"editing one onto another's folder",
       [] { auto i = pickFolder(2, 10); i.edited = 0; return i; }(), 61334},
      {"a new source", pickFolder(3, 10), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(takeDefinition(list, c.in).message, c.message) << c.name;

  auto in = pickFolder(3, 10);
  in.password = "pw";
  in.owner = "owner";
  const TakeResult r = takeDefinition(list, in);
  // A destination without a name is shown as its bare number.
  EXPECT_EQ(r.destinationText, "5(Inbox), 8");
  EXPECT_EQ(r.definition.hFU, 3);
  EXPECT_EQ(r.definition.HostName, "host");
  EXPECT_TRUE(r.definition.UserId.empty());
  EXPECT_EQ(r.definition.State, 1);
  EXPECT_EQ(r.definition.FolderComment, "Scans");
  EXPECT_EQ(r.definition.OwnerName, "owner");
}

TEST(TransferDefinitionRules, UsedAndHiddenFolders) {
  const std::vector<TransferInfo> list = {def(1, 10)};
  // Both the unit and the folder must match: another unit's folder 10 and folder 11 of the same
  // unit stay free.
  EXPECT_TRUE(checkUsedFolder(list, id(1), 10));
  EXPECT_FALSE(checkUsedFolder(list, id(2), 10));
  EXPECT_FALSE(checkUsedFolder(list, id(1), 11));
  for (uint32_t f : {30000u, 30001u, 30002u}) EXPECT_FALSE(folderShown(f, 30000));
  EXPECT_FALSE(folderShown(40, 40));  // the option's staging folder too
  // The first number after the hidden range is shown again.
  EXPECT_TRUE(folderShown(30003, 30000));
}

TEST(TransferDefinitionRules, EditLimitsCountBytesAndKeepCharacters) {
  const std::string a1024(1024, 'a');
  EXPECT_EQ(limitBytes(a1024 + "b", kOwnerBytes), a1024);
  // 1023 bytes and a three-byte character: the character does not fit and goes whole.
  const std::string a1023(1023, 'a');
  // 1023 + 3 = 1026 bytes is over the limit of 1024, and cutting at 1024 would leave one byte of
  // the character.
  EXPECT_EQ(limitBytes(a1023 + "文", kCommentBytes), a1023);
  // 21 + 2 * 3 = 27 bytes is within the limit of 64, so nothing is cut; the next line goes one
  // byte over and loses it.
  EXPECT_EQ(limitBytes(std::string(21, 'x') + "文文", kPasswordBytes).size(), 27u);
  EXPECT_EQ(limitBytes(std::string(64, 'x') + "y", kPasswordBytes).size(), 64u);
}

TEST(TransferOptionPages, RangesAndOk) {
  struct Case {
    const char* text;
    OptionRange range;
    NumberCheck want;
  } cases[] = {
      {"0", kIntervalRange, NumberCheck::OutOfRange},   {"1", kIntervalRange, NumberCheck::Ok},
      {"86400", kIntervalRange, NumberCheck::Ok},       {"86401", kIntervalRange, NumberCheck::OutOfRange},
      {"9", kLogRange, NumberCheck::OutOfRange},        {"10", kLogRange, NumberCheck::Ok},
      {"1001", kLogRange, NumberCheck::OutOfRange},     {"100000", kFolderRange, NumberCheck::OutOfRange},
      {"0", kFolderRange, NumberCheck::Ok},             {"9", kTimeOutRange, NumberCheck::OutOfRange},
      {" 10 ", kTimeOutRange, NumberCheck::Ok},         {"1x", kTimeOutRange, NumberCheck::NotANumber},
      {"", kTimeOutRange, NumberCheck::NotANumber},     {"-5", kTimeOutRange, NumberCheck::NotANumber},
      {"99999999999", kTimeOutRange, NumberCheck::OutOfRange},
  };
  // Blanks around a number are accepted, but a sign, a trailing letter or empty text is not a
  // number. 99999999999 does not fit 32 bits and still counts as out of range, not as malformed.
  for (const Case& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(readOptionNumber(c.text, c.range, &v), c.want) << c.text;
  }

  Options cur;
  cur.TimeOut = 100;
  int calls = 0;
  OptionPages p = optionPagesFrom(cur);
  // The pages start from the current options, so Interval is the only difference in the first
  // round.
  p.Interval = 60;
  Options o = applyOptionPages(cur, p, [&](int) { ++calls; });
  EXPECT_EQ(calls, 0);  // TimeOut unchanged: no call of the library
  EXPECT_EQ(o.Interval, 60);
  p.TimeOut = 200;
  p.ShowDM = 1;
  // Adding the argument checks number and value together: one call with 200 gives 200, a second
  // would give 400. The base is still cur with TimeOut 100, so this is a change.
  o = applyOptionPages(cur, p, [&](int s) { calls += s; });
  EXPECT_EQ(calls, 200);
  EXPECT_EQ(o.TimeOut, 200);
  EXPECT_EQ(o.ShowDM, 1);
}

}  // namespace
