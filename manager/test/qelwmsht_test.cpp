// The option sheet's functional-unit and start pages: the range table of the time-outs, the
// byte limits of the texts, only opened pages written back, and one save of exactly the edited
// field, with the password protected and never traced.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qeldftest.h"
#include "qelwl.h"
#include "qelwmreg.h"
#include "qelwmsht.h"

namespace {

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

QelwmOptions loaded() {
  QelwmOptions o;
  std::memset(&o, 0, sizeof o);
  qelwmLoadOptions(&o, reg(), nullptr);
  return o;
}

}  // namespace

// Each time-out at, below and above its limits, and texts that are no number.
TEST(OptionSheet, TimeOutsOutsideZeroTo3600AreRefusedWithTheirMessage) {
  struct Case {
    const char* data;
    const char* idle;
    int message;
  };
  const Case cases[] = {
      {"0", "0", 0},         {"3600", "3600", 0},     {"300", " 600 ", 0},
      {"3601", "600", 338},  {"-1", "600", 338},      {"", "600", 338},
      {"12x", "600", 338},   {"99999999999", "600", 338},
      {"300", "3601", 7001}, {"300", "", 7001},       {"300", "-5", 7001},
  };
  for (const Case& c : cases) {
    QelwmOptions o = loaded();
    const QelwmOptions before = o;
    QelwmOptionSheet sheet(&o);
    sheet.param.FUName = "edited";
    sheet.param.DataTransferTimeOut = c.data;
    sheet.param.IdleTimeMax = c.idle;
    QelwmOptionSheet::Page page = QelwmOptionSheet::kStart;
    EXPECT_EQ(sheet.apply(&page), c.message) << c.data << " / " << c.idle;
    if (c.message != 0) {
      EXPECT_EQ(page, QelwmOptionSheet::kParam);
      EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0) << "a refused apply changed the record";
    } else {
      EXPECT_STREQ(o.FUName, "edited");
      EXPECT_EQ(o.DataTransferTimeOut, std::stoul(c.data));
    }
  }
}

// The limits count bytes; a text is never cut inside a character.
TEST(OptionSheet, TextsAreCutToTheirByteLimitsAtACharacterBoundary) {
  std::string kana;
  for (int i = 0; i < 100; ++i) kana += "\xe3\x81\x82";  // 3 bytes each
  QelwmOptions o = loaded();
  QelwmOptionSheet sheet(&o);
  sheet.param.FUName = std::string(63, 'n');
  sheet.param.PhysicalLocation = std::string(256, 'l');
  sheet.param.ContactPerson = kana;
  sheet.param.UserID = std::string(255, 'u');
  QelwmOptionSheet::Page page;
  ASSERT_EQ(sheet.apply(&page), 0);
  EXPECT_EQ(std::string(o.FUName), std::string(63, 'n'));
  EXPECT_EQ(std::strlen(o.PhysicalLocation), 255u);
  EXPECT_EQ(std::strlen(o.ContactPerson), 255u);  // 85 whole characters
  EXPECT_EQ(std::string(o.ContactPerson), kana.substr(0, 255));
  EXPECT_EQ(std::string(o.UserID), std::string(255, 'u'));

  sheet.param.FUName = kana;  // 63 bytes hold 21 characters
  ASSERT_EQ(sheet.apply(&page), 0);
  EXPECT_EQ(std::string(o.FUName), kana.substr(0, 63));
  sheet.param.FUName = "a" + kana;  // 64 bytes would split the 22nd character: cut before it
  ASSERT_EQ(sheet.apply(&page), 0);
  EXPECT_EQ(std::string(o.FUName), "a" + kana.substr(0, 60));
}

// The start page is written back only once it was opened; the record is untouched until OK.
TEST(OptionSheet, OnlyOpenedPagesAreWrittenBack) {
  QelwmOptions o = loaded();
  o.AutoStart = 0;
  QelwmOptionSheet sheet(&o);
  sheet.start.AutoStart = true;
  sheet.param.ContactPerson = "someone";
  EXPECT_STRNE(o.ContactPerson, "someone");  // nothing before OK (Cancel writes nothing)
  QelwmOptionSheet::Page page;
  ASSERT_EQ(sheet.apply(&page), 0);
  EXPECT_EQ(o.AutoStart, 0);
  EXPECT_STREQ(o.ContactPerson, "someone");
  sheet.opened(QelwmOptionSheet::kStart);
  ASSERT_EQ(sheet.apply(&page), 0);
  EXPECT_EQ(o.AutoStart, 1);
}

// OK with one edited field, then the save: the registry differs in that field only, and the
// password is stored protected and appears in no trace line.
TEST(OptionSheet, TheSaveChangesExactlyTheEditedFieldAndKeepsThePasswordSecret) {
  reg().deleteTree(kQelwmKey);
  qelwlSetTraceLevel(3);
  QelwmOptions o = loaded();
  std::strcpy(o.Password, "Sesame-4711");
  ASSERT_EQ(qelwmSaveOptions(&o, reg()), 1);
  const QelwmOptions before = loaded();

  QelwmOptions edited = before;
  QelwmOptionSheet sheet(&edited);
  sheet.opened(QelwmOptionSheet::kStart);
  sheet.param.Password = "Open-Sesame-0815";
  QelwmOptionSheet::Page page;
  ASSERT_EQ(sheet.apply(&page), 0);
  ASSERT_EQ(qelwmSaveOptions(&edited, reg()), 1);

  QelwmOptions after = loaded();
  EXPECT_STREQ(after.Password, "Open-Sesame-0815");
  std::memcpy(after.Password, before.Password, sizeof after.Password);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "a field that was not edited changed";
  std::string stored;
  reg().getString(kQelwmKey, "Password", &stored);
  EXPECT_EQ(stored.find("Sesame"), std::string::npos);
  EXPECT_EQ(qeldftest::traceText().find("Sesame"), std::string::npos);
}
