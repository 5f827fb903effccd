// qelwulogin.cpp - the wait of logins after failed ones (see qelwulogin.h).
#include "qelwulogin.h"

#include <algorithm>

namespace qelwu {
namespace {

// The doubling stops here; any realistic longest wait is reached long before.
constexpr unsigned kMaxDoublings = 20;
// Forgotten addresses are swept out at most this often, so that a check costs no walk of the
// whole table.
constexpr int64_t kSweepEveryMs = 1000;

}  // namespace

void LoginThrottle::reset(const Rule& rule) {
  qelsys::MutexLock lock(mu_);
  rule_ = rule;
  entries_.clear();
}

int64_t LoginThrottle::delayAfter(unsigned failures) const {
  if (failures == 0) return 0;
  const unsigned doublings = std::min(failures - 1, kMaxDoublings);
  return std::min(rule_.firstMs << doublings, rule_.maxMs);
}

void LoginThrottle::forgetQuiet(int64_t nowMs) {
  if (nowMs - lastSweepMs_ < kSweepEveryMs) return;
  lastSweepMs_ = nowMs;
  for (auto it = entries_.begin(); it != entries_.end();)
    it = nowMs - it->second.lastFailureMs >= rule_.forgetMs ? entries_.erase(it) : std::next(it);
}

int64_t LoginThrottle::waitMs(const std::string& address, int64_t nowMs) {
  qelsys::MutexLock lock(mu_);
  forgetQuiet(nowMs);
  auto it = entries_.find(address);
  if (it == entries_.end()) return 0;
  if (nowMs - it->second.lastFailureMs >= rule_.forgetMs) {
    entries_.erase(it);
    return 0;
  }
  const int64_t due = it->second.lastFailureMs + delayAfter(it->second.failures);
  return std::max<int64_t>(0, due - nowMs);
}

void LoginThrottle::record(const std::string& address, bool success, int64_t nowMs) {
  qelsys::MutexLock lock(mu_);
  forgetQuiet(nowMs);
  if (success) {
    entries_.erase(address);
    return;
  }
  Entry& e = entries_[address];
  if (e.failures > 0 && nowMs - e.lastFailureMs >= rule_.forgetMs) e.failures = 0;
  if (e.failures <= kMaxDoublings) ++e.failures;
  e.lastFailureMs = nowMs;
}

}  // namespace qelwu
