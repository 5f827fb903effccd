// qelwulogin.h - the wait of logins after failed ones. Once an OPEN with credentials from an
// address failed, each further OPEN with credentials from that address waits before its
// credentials are checked: the first wait after n failures in a row is firstMs * 2^(n-1),
// at most maxMs, counted from the last failure. A successful login clears the address's
// failures; they are forgotten forgetMs after the last one. Other addresses, and OPENs without
// credentials, never wait. Pure apart from its mutex; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qelsysthread.h"

namespace qelwu {

class LoginThrottle {
 public:
  struct Rule {
    int64_t firstMs = 500;
    int64_t maxMs = 8000;
    int64_t forgetMs = 60000;
  };

  // Replaces the rule and forgets every address.
  void reset(const Rule& rule) QEL_EXCLUDES(mu_);
  // How long an OPEN with credentials from address has to wait at nowMs before its check.
  int64_t waitMs(const std::string& address, int64_t nowMs) QEL_EXCLUDES(mu_);
  // The outcome of a check of credentials from address.
  void record(const std::string& address, bool success, int64_t nowMs) QEL_EXCLUDES(mu_);

 private:
  struct Entry {
    unsigned failures = 0;
    int64_t lastFailureMs = 0;
  };
  int64_t delayAfter(unsigned failures) const QEL_REQUIRES(mu_);
  void forgetQuiet(int64_t nowMs) QEL_REQUIRES(mu_);

  qelsys::Mutex mu_;
  Rule rule_ QEL_GUARDED_BY(mu_);
  std::map<std::string, Entry> entries_ QEL_GUARDED_BY(mu_);  // addresses with recent failures
  int64_t lastSweepMs_ QEL_GUARDED_BY(mu_) = 0;
};

}  // namespace qelwu
