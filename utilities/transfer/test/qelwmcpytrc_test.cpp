// The trace: the always-open file, the two trace files switched at the switch size, the line
// form, and the installation path that decides whether trace files are written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "qelwmcpytrc.h"

namespace {

using qelwmcpy::Trace;

std::string scratch() { return std::string(std::getenv("QEL_TEST_TMP")) + "/"; }

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(TraceTest, TraceFilesSwitchAtTheSizeAndTheTextFileIsBounded) {
  const std::string dir = scratch() + "switch/";
  ::mkdir(dir.c_str(), 0700);
  Trace t;
  t.open(dir, 1);
  t.setSwitchSize(200);
  // "YYYY/MM/DD HH:MM:SS [tid] " plus 20 characters and the newline.
  const std::string text(20, 'x');
  for (int i = 0; i < 30; ++i) t.traceLine(text);
  const std::string one = slurp(dir + "qelwmcpy1.trc");
  const std::string two = slurp(dir + "qelwmcpy2.trc");
  EXPECT_FALSE(one.empty());
  EXPECT_FALSE(two.empty());
  EXPECT_LE(one.size(), 200u);
  EXPECT_LE(two.size(), 200u);
  const std::string txt = slurp(dir + "qelwmcpy/qelwmcpy.txt");
  EXPECT_LE(txt.size(), 200u);
  EXPECT_FALSE(txt.empty());
  EXPECT_EQ(txt.substr(0, 21), text + "\n");  // the text alone
  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[[^\]]+\] x{20})");
  std::istringstream lines(one);
  std::string l;
  int n = 0;
  while (std::getline(lines, l)) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    ++n;
  }
  EXPECT_GT(n, 0);

  // The file switched to is emptied: one more round leaves each file within the size.
  for (int i = 0; i < 30; ++i) t.traceLine(text);
  EXPECT_LE(slurp(dir + "qelwmcpy1.trc").size(), 200u);
  EXPECT_LE(slurp(dir + "qelwmcpy2.trc").size(), 200u);
  t.close();
}

TEST(TraceTest, TimeIsWrittenInTheCLocaleFormWhateverTheLocale) {
  const std::string dir = scratch() + "locale/";
  ::mkdir(dir.c_str(), 0700);
  std::setlocale(LC_ALL, "C.UTF-8");
  Trace t;
  t.open(dir, 1);
  t.traceLine("line");
  t.close();
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(std::regex_search(slurp(dir + "qelwmcpy1.trc"),
                                std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[)")));
}

TEST(TraceTest, InstallationPathDecidesTheTraceFiles) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  const char* key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok";
  reg.deleteValue(key, "Path");
  {
    // Without it: only the always-open file below the working directory.
    Trace t;
    EXPECT_EQ(t.locateTraceFiles(reg), 0);
    t.traceLine("nothing traced");
    t.close();
    EXPECT_NE(slurp("qelwmcpy/qelwmcpy.txt").find("nothing traced"), std::string::npos);
    EXPECT_FALSE(exists("qelwmcpy1.trc"));
    EXPECT_FALSE(exists("DorAre"));
  }
  const std::string install = scratch() + "install";
  ::mkdir(install.c_str(), 0700);
  ::mkdir((install + "/DorAre").c_str(), 0700);
  ASSERT_EQ(reg.setString(key, "Path", install), qelreg::kOk);
  Trace t;
  EXPECT_EQ(t.locateTraceFiles(reg), 1);
  EXPECT_EQ(t.traceDirectory(), install + "/DorAre/");
  t.traceLine("traced\nsecond half");
  t.setTrace(0);  // the option overrides
  t.traceLine("only in the text file");
  t.close();
  const std::string trc = slurp(install + "/DorAre/qelwmcpy1.trc");
  EXPECT_NE(trc.find("traced second half\n"), std::string::npos);
  EXPECT_EQ(trc.find("only in the text file"), std::string::npos);
  EXPECT_NE(slurp(install + "/DorAre/qelwmcpy/qelwmcpy.txt").find("only in the text file"),
            std::string::npos);
  reg.deleteValue(key, "Path");
}

}  // namespace
