// qelwmtsrv.h - the fixture of the tests that run the real qelwdocf as a server: set up as
// scripts/run does, in the test's own registry, runtime directory and port, with the file
// cabinet registered and its folder 4096 (files as delivered, a description each) in the
// scratch directory, and the cabinet's temporary directory there too.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelsetup.h"
#include "qelwfiol.h"
#include "qelwmtproc.h"
#include "qelwqfixture.h"

namespace qelwmtest {

inline constexpr const char* kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
inline constexpr const char* kFileCabinetKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet";
inline constexpr int kFileFolder = 4096;

// The fields of text split at each sep.
inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// The key=value lines of a description file.
inline std::multimap<std::string, std::string> keyValues(const std::string& text) {
  std::multimap<std::string, std::string> out;
  for (std::string line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

inline std::string valueOf(const std::multimap<std::string, std::string>& kv, const std::string& k) {
  const auto it = kv.find(k);
  return it == kv.end() ? std::string() : it->second;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("QEL_REGISTRY"), nullptr) << "run through ctest";
    ::setenv("QEL_RUNTIME_DIR", (scratch() + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qelsetup::Options opt{scratch() + "/inst", QEL_CABINET_DIR, QEL_DEFAULTS};
    qelsetup::Report report;
    std::string why;
    auto& reg = qelreg::Registry::machine();
    ASSERT_EQ(qelsetup::run(reg, opt, &report, &why), 0) << why;
    port_ = freePort();
    ASSERT_EQ(reg.setDword(kSlmKey, "Port", static_cast<uint32_t>(port_)), qelreg::kOk);
    target_ = scratch() + "/inbox/";
    temp_ = scratch() + "/fctemp";
    std::filesystem::create_directories(target_);
    std::filesystem::create_directories(temp_);
    {
      QelwfFioList cabinets;
      ASSERT_NE(cabinets.addFio(QELWQ_SO, "file"), 0u);
    }
    qelwqtest::writeFolderKey(kFileFolder, target_, 2);
    ASSERT_EQ(reg.setString(kFileCabinetKey, "TempDirectory", temp_), qelreg::kOk);
  }

  pid_t startServer() { return spawn({QELWDOCF}, scratch() + "/qelwdocf.out"); }

  // True once the unit answers a capability query of the device tool.
  bool answers(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const pid_t q = spawn({QELXSDEV, "--port", std::to_string(port_), "--timeout", "5",
                             "capability"},
                            scratch() + "/capability.out");
      if (q > 0 && waitFor(q, std::chrono::seconds(30)) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  int port_ = 0;
  std::string target_, temp_;
};

}  // namespace qelwmtest
