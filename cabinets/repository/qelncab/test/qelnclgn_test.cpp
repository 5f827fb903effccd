// Logon dialog 101's model against a seeded repository: the server offered first, the focus,
// when OK is enabled, a refusal that keeps the dialog, a warning that lets the operator in, and
// the settings taking the server, user and password only when logged on.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>

#include "qelnclgn.h"
#include "qelncqx.h"
#include "qelrepo.h"

namespace {

constexpr char kPassword[] = "log-Secret3";

class LogonDialogModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string pw = std::string(" password \"") + kPassword + "\" iterations 1000\n";
    ASSERT_TRUE(qelrepo::Repository::process()
                    .seed("qelrepo-seed 1\nserver \"ALPHA\"\nuser \"op\"" + pw +
                          "server \"Library2\"\nuser \"op\"" + pw + "user \"warned\"" +
                          pw.substr(0, pw.size() - 1) + " warning 3356\n" +
                          "server \"LIBRARY\"\nuser \"op\"" + pw)
                    .ok());
  }
  void TearDown() override {
    int32_t ext = 0;
    qelnc::QX_logoff(&ext);
  }
};

TEST_F(LogonDialogModel, ServerOfferedFirst) {
  // The first listed name that begins with LastServer ignoring case, else the first.
  for (const char* last : {"library", "Lib", "LIBRARY2", "NOSUCH", ""}) {
    QelncOptions s;
    s.LastServer = last;
    qelnc::LogonModel m(s);
    ASSERT_EQ(m.servers().size(), 3u);
    int expected = 0;
    for (size_t i = m.servers().size(); i-- > 0;) {
      if (strncasecmp(m.servers()[i].c_str(), last, std::strlen(last)) == 0) {
        expected = static_cast<int>(i);
      }
    }
    EXPECT_EQ(m.selected(), expected) << last;
    if (std::strlen(last) > 0 && std::string(last) != "NOSUCH") {
      EXPECT_EQ(strncasecmp(m.servers()[static_cast<size_t>(m.selected())].c_str(), last,
                            std::strlen(last)),
                0)
          << last;
    }
  }
}

TEST_F(LogonDialogModel, FocusAndOk) {
  QelncOptions s;
  qelnc::LogonModel m(s);
  EXPECT_EQ(m.focusField(), 1);
  EXPECT_FALSE(m.okEnabled());
  m.setUser("op");
  EXPECT_EQ(m.focusField(), 2);
  EXPECT_FALSE(m.okEnabled());
  m.setPassword("x");
  EXPECT_EQ(m.focusField(), 0);
  EXPECT_TRUE(m.okEnabled());
}

TEST_F(LogonDialogModel, RefusalKeepsTheSettingsAndWarningLetsIn) {
  QelncOptions s;
  s.LastServer = "Library2";
  qelnc::LogonModel m(s);
  m.setUser("op");
  m.setPassword("wrong");
  std::string text;
  EXPECT_EQ(m.submit(&s, &text), qelnc::LogonModel::Outcome::Refused);
  EXPECT_NE(text.find("KLV7002E"), std::string::npos) << text;
  EXPECT_TRUE(s.Password.empty());
  EXPECT_EQ(s.LastUser, "");

  m.setUser("warned");
  m.setPassword(kPassword);
  EXPECT_EQ(m.submit(&s, &text), qelnc::LogonModel::Outcome::Warning);
  EXPECT_NE(text.find("KLV3356W"), std::string::npos) << text;
  EXPECT_EQ(s.LastServer, "Library2");
  EXPECT_EQ(s.LastUser, "warned");
  EXPECT_EQ(s.Password.text(), kPassword);
  EXPECT_TRUE(qelnc::QX_hasSession());

  m.setUser("op");
  EXPECT_EQ(m.submit(&s, &text), qelnc::LogonModel::Outcome::LoggedOn);
  EXPECT_TRUE(text.empty());
}

}  // namespace
