// The options in the registry: loading as a table of registry states, saving as one
// transaction, the protected password, and FrameRect.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qelsyssec.h"
#include "qelwmreg.h"

namespace {

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// Zeroed before the load, so a test that expects zeros or empty strings after a refused load reads
// defined memory.
struct Options {
  QelwmOptions o;
  Options() { std::memset(&o, 0, sizeof o); }
};

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is shared by the tests of this process, so each one starts by dropping the
    // options key. An absent key is no concern, so the result is ignored.
    reg().deleteTree(kQelwmKey);
    // The key file that protects the password lies outside the registry tree, at a path derived
    // from the registry's, and has to be removed separately.
    std::remove(qelsys::secretKeyPath(reg().path()).c_str());
  }
  // The hook is static and outlives the test. An ASSERT that returns early skips the reset in the
  // test body, but TearDown still runs.
  void TearDown() override { qelreg::Registry::setFaultHook(nullptr); }
  // Creates the key file when it is missing, as after SetUp, and returns the form a save would
  // store. EXPECT is used because ASSERT needs a function returning void.
  static std::string protect(const std::string& text) {
    std::string stored;
    EXPECT_EQ(qelsys::protectSecret(qelsys::secretKeyPath(reg().path()), text, &stored), 0);
    return stored;
  }
};

TEST_F(OptionsTest, EmptyKeyGivesTheDefaults) {
  Options r;
  // A missing key still counts as a successful load, and the report may be null.
  ASSERT_EQ(qelwmLoadOptions(&r.o, reg(), nullptr), 1);
  EXPECT_STREQ(r.o.FUName, "Varnok");
  EXPECT_STREQ(r.o.PhysicalLocation, "Physical Location");
  EXPECT_STREQ(r.o.ContactPerson, "Contact Person");
  EXPECT_STREQ(r.o.UserID, "userid");
  EXPECT_STREQ(r.o.Password, "");  // the set-up writes the installation's default
  EXPECT_EQ(r.o.PreferedFUHandle, 1u);
  EXPECT_EQ(r.o.DataTransferTimeOut, 300u);
  EXPECT_EQ(r.o.IdleTimeMax, 600u);
  EXPECT_EQ(r.o.AutoStart, 0);
  EXPECT_EQ(r.o.StartDTU, 0);
  EXPECT_EQ(r.o.TraceLevel, 3);
}

// One registry state per case: the value written before the load and what the field gets.
TEST_F(OptionsTest, EachValueIsCheckedForTypeSizeAndRange) {
  // Lengths on both sides of two limits: FUName keeps 63 characters and drops 64, while a password
  // may have 255. The password limit applies to the decrypted text, not to the stored form.
  const std::string s63(63, 'a'), s64(64, 'a'), s255(255, 'p'), s256(256, 'p');
  struct Case {
    const char* what;
    const char* name;
    qelreg::Type type;
    // Only the member matching the type is written; the other one stays empty or 0.
    std::string text;   // Sz
    uint32_t number;    // Dword
    std::string wantText;
    // A value out of range gives the default, not the nearest limit: IdleTimeMax 3601 becomes 600,
    // not 3600. Zero is in range, so PreferedFUHandle 0 stays 0 although its default is 1.
    uint32_t wantNumber;
    // Other fields fall back to their default silently. An unusable password becomes empty and
    // must also be reported.
    bool passwordProblem;
  } cases[] = {
      {"FUName fits", "FUName", qelreg::Type::Sz, s63, 0, s63, 0, false},
      {"FUName too long", "FUName", qelreg::Type::Sz, s64, 0, "Varnok", 0, false},
      {"FUName of the wrong type", "FUName", qelreg::Type::Dword, "", 5, "Varnok", 0, false},
      {"UserID empty", "UserID", qelreg::Type::Sz, "", 0, "", 0, false},
      {"Password plain", "Password", qelreg::Type::Sz, "plain", 0, "plain", 0, false},
      {"Password protected", "Password", qelreg::Type::Sz, protect("zidirura"), 0, "zidirura", 0,
       false},
      {"Password 255 decrypted", "Password", qelreg::Type::Sz, protect(s255), 0, s255, 0, false},
      {"Password 256 decrypted", "Password", qelreg::Type::Sz, protect(s256), 0, "", 0, true},
      {"Password damaged", "Password", qelreg::Type::Sz, "qelsec1:00ff", 0, "", 0, true},
      {"Password of the wrong type", "Password", qelreg::Type::Dword, "", 1, "", 0, true},
      {"handle 0", "PreferedFUHandle", qelreg::Type::Dword, "", 0, "", 0, false},
      {"handle as text", "PreferedFUHandle", qelreg::Type::Sz, "7", 0, "", 1, false},
      {"idle 3600", "IdleTimeMax", qelreg::Type::Dword, "", 3600, "", 3600, false},
      {"idle 3601", "IdleTimeMax", qelreg::Type::Dword, "", 3601, "", 600, false},
      {"idle negative", "IdleTimeMax", qelreg::Type::Dword, "", 0xFFFFFFFFu, "", 600, false},
      {"transfer 0", "DataTransferTimeOut", qelreg::Type::Dword, "", 0, "", 0, false},
      {"transfer huge", "DataTransferTimeOut", qelreg::Type::Dword, "", 0x80000000u, "", 300,
       false},
      {"trace level 65539", "TraceLevel", qelreg::Type::Dword, "", 65539, "", 65539, false},
      {"auto start", "AutoStart", qelreg::Type::Dword, "", 1, "", 1, false},
  };
  for (const Case& c : cases) {
    // Only the registry key goes here. The protected texts in the table were made before the loop
    // and still need the key file to be decrypted.
    reg().deleteTree(kQelwmKey);
    if (c.type == qelreg::Type::Sz)
      ASSERT_EQ(reg().setString(kQelwmKey, c.name, c.text), qelreg::kOk) << c.what;
    else
      ASSERT_EQ(reg().setDword(kQelwmKey, c.name, c.number), qelreg::kOk) << c.what;
    Options r;
    QelwmLoadReport report;
    ASSERT_EQ(qelwmLoadOptions(&r.o, reg(), &report), 1) << c.what;
    EXPECT_EQ(!report.passwordProblem.empty(), c.passwordProblem) << c.what;
    // The reason may be shown or logged, so it must not quote the password.
    EXPECT_EQ(report.passwordProblem.find("zidirura"), std::string::npos);
    // The name selects the one field to compare; the case says nothing about the others.
    const std::string n = c.name;
    if (n == "FUName") EXPECT_EQ(r.o.FUName, c.wantText) << c.what;
    else if (n == "UserID") EXPECT_EQ(r.o.UserID, c.wantText) << c.what;
    else if (n == "Password") EXPECT_EQ(r.o.Password, c.wantText) << c.what;
    else if (n == "PreferedFUHandle") EXPECT_EQ(r.o.PreferedFUHandle, c.wantNumber) << c.what;
    else if (n == "IdleTimeMax") EXPECT_EQ(r.o.IdleTimeMax, c.wantNumber) << c.what;
    else if (n == "DataTransferTimeOut") EXPECT_EQ(r.o.DataTransferTimeOut, c.wantNumber) << c.what;
    else if (n == "TraceLevel") {
      EXPECT_EQ(static_cast<uint32_t>(r.o.TraceLevel), c.wantNumber) << c.what;
      // 65539 is 0x10003: the low 16 bits are 3 and a higher bit is set as well. The load must
      // keep both parts instead of masking or rejecting the number.
      EXPECT_EQ(static_cast<uint32_t>(r.o.TraceLevel) & 0xFFFF, 3u) << c.what;
    } else if (n == "AutoStart") EXPECT_EQ(static_cast<uint32_t>(r.o.AutoStart), c.wantNumber);
  }
}

TEST_F(OptionsTest, ProtectedPasswordWithoutItsKeyIsNotSent) {
  ASSERT_EQ(reg().setString(kQelwmKey, "Password", protect("zidirura")), qelreg::kOk);
  // Must follow the call to protect, which creates the file. The stored text stays intact but can
  // no longer be decrypted.
  std::remove(qelsys::secretKeyPath(reg().path()).c_str());
  Options r;
  QelwmLoadReport report;
  // A lost password does not fail the load; the caller learns of it only through the report.
  ASSERT_EQ(qelwmLoadOptions(&r.o, reg(), &report), 1);
  EXPECT_STREQ(r.o.Password, "");
  EXPECT_NE(report.passwordProblem.find("key"), std::string::npos) << report.passwordProblem;
}

TEST_F(OptionsTest, UnusableKeyLeavesZerosAndGivesZero) {
  // Returning true makes the operation fail. Both Open and CreateKey are refused, so the load
  // cannot get the key either way, while keys with other names keep working.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view) {
    return (op == qelreg::Op::Open || op == qelreg::Op::CreateKey) &&
           key.find("Document Manager") != std::string_view::npos;
  });
  Options r;
  EXPECT_EQ(qelwmLoadOptions(&r.o, reg(), nullptr), 0);
  EXPECT_STREQ(r.o.FUName, "");
  // 0 and not 600: when the key is unusable, not even the defaults are filled in.
  EXPECT_EQ(r.o.IdleTimeMax, 0u);
  EXPECT_EQ(r.o.AutoStart, 0);
}

TEST_F(OptionsTest, SaveIsOneTransactionWithThePasswordProtected) {
  Options r;
  // Loading first gives the fields that are not edited valid defaults, so the save writes a
  // complete record.
  ASSERT_EQ(qelwmLoadOptions(&r.o, reg(), nullptr), 1);
  std::strcpy(r.o.FUName, "Unit A");
  std::strcpy(r.o.Password, "s3cret");
  r.o.IdleTimeMax = 30;
  r.o.TraceLevel = 9;
  ASSERT_EQ(qelwmSaveOptions(&r.o, reg()), 1);
  std::string stored;
  // Read directly from the registry, since a load would hand back the decrypted text.
  ASSERT_EQ(reg().getString(kQelwmKey, "Password", &stored), qelreg::kOk);
  EXPECT_TRUE(qelsys::isProtectedSecret(stored));
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  uint32_t n = 0;
  EXPECT_EQ(reg().getDword(kQelwmKey, "TraceLevel", &n), qelreg::kNotFound);  // never written
  Options back;
  ASSERT_EQ(qelwmLoadOptions(&back.o, reg(), nullptr), 1);
  EXPECT_STREQ(back.o.FUName, "Unit A");
  EXPECT_STREQ(back.o.Password, "s3cret");
  EXPECT_EQ(back.o.IdleTimeMax, 30u);

  // A refused write in the middle leaves every value as it was, the earlier ones too.
  std::strcpy(r.o.FUName, "Unit B");
  r.o.IdleTimeMax = 40;
  // Refuses the write of this single value; the other writes of the same save go through until the
  // transaction is given up.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "IdleTimeMax";
  });
  EXPECT_EQ(qelwmSaveOptions(&r.o, reg()), 0);
  // Cleared before the reload, so that the check reads the registry without injected faults.
  qelreg::Registry::setFaultHook(nullptr);
  ASSERT_EQ(qelwmLoadOptions(&back.o, reg(), nullptr), 1);
  EXPECT_STREQ(back.o.FUName, "Unit A");
  EXPECT_EQ(back.o.IdleTimeMax, 30u);
  // A refused commit, likewise.
  qelreg::Registry::setFaultHook(
      [](qelreg::Op op, std::string_view, std::string_view) { return op == qelreg::Op::Commit; });
  // Here every value is accepted and only the final step fails, yet "Unit B" must not become
  // visible.
  EXPECT_EQ(qelwmSaveOptions(&r.o, reg()), 0);
  qelreg::Registry::setFaultHook(nullptr);
  ASSERT_EQ(qelwmLoadOptions(&back.o, reg(), nullptr), 1);
  EXPECT_STREQ(back.o.FUName, "Unit A");
}

TEST_F(OptionsTest, FrameRectRoundTripAndMalformedValues) {
  QelwmFrameRect r{1, 2, 3, 4};
  EXPECT_EQ(qelwmLoadFrameRect(reg(), &r), 0);  // no key yet
  // A negative left edge is valid, as for a window partly off the screen.
  ASSERT_EQ(qelwmSaveFrameRect(reg(), {-10, 20, 810, 620}), 1);
  ASSERT_EQ(qelwmLoadFrameRect(reg(), &r), 1);
  EXPECT_EQ(r.left, -10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 810);
  EXPECT_EQ(r.bottom, 620);
  // Wrong size for the stored rectangle. The load must refuse it and leave the caller's rectangle
  // as it was.
  const uint8_t twelve[12] = {};
  ASSERT_EQ(reg().setBinary(kQelwmKey, "FrameRect", twelve, sizeof twelve), qelreg::kOk);
  EXPECT_EQ(qelwmLoadFrameRect(reg(), &r), 0);
  EXPECT_EQ(r.left, -10);  // unchanged
  // The save does not check the order of the edges; the load does, and refuses this one because
  // right 50 lies before left 100.
  ASSERT_EQ(qelwmSaveFrameRect(reg(), {100, 100, 50, 200}), 1);  // right before left
  EXPECT_EQ(qelwmLoadFrameRect(reg(), &r), 0);
}

}  // namespace
