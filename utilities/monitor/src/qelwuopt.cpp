// qelwuopt.cpp - the options in the registry.
#include "qelwuopt.h"

#include <vector>

#include "qelwutrc.h"

namespace qelwu {

// Moves the utility's options between the registry and an Options struct. Loading carries on past
// a missing value, so the caller gets a usable struct even when the result is false; saving is all
// or nothing through one transaction. Both sides use the same value names and types, so a change
// to one has to be made in the other.
bool loadOptions(qelreg::Registry& reg, Options* opt) {
  *opt = Options{};
  if (reg.openKey(kOptionKey) != qelreg::kOk) {
    QELWU_TRACE("CQelwuApp::loadOptions() RegOpenKeyEx is filed, key is %s", kOptionKey);
    return false;
  }
  bool all = true;
  uint32_t interval = 0;
  if (reg.getDword(kOptionKey, "Interval", &interval) == qelreg::kOk) {
    // An interval of 30 and one of 4000 both end as 60: the minimum is taken, not the nearer
    // bound, and this alone does not make the result false.
    if (interval < kMinInterval || interval > kMaxInterval) {
      QELWU_TRACE("CQelwuApp::loadOptions() Interval %u is out of range, %u is taken", interval,
                  kMinInterval);
      interval = kMinInterval;
    }
    opt->Interval = interval;
  } else {
    all = false;
  }
  std::string host;
  if (reg.getString(kOptionKey, "HostName", &host) == qelreg::kOk && host.size() < kMaxHostName)
    opt->HostName = host;
  else
    all = false;
  uint32_t local = 0;
  if (reg.getDword(kOptionKey, "isLocal", &local) == qelreg::kOk)
    opt->isLocal = local != 0 ? 1 : 0;
  else
    all = false;
  // Depends on isLocal being settled above: when that value is missing, the default 1 stands and
  // no SLMID is looked for.
  if (opt->isLocal == 0) {
    std::vector<uint8_t> id;
    if (reg.getBinary(kOptionKey, "SLMID", &id) == qelreg::kOk && id.size() == 16)
      std::copy(id.begin(), id.end(), opt->SlmId.bytes);
    else
      all = false;
  }
  return all;
}

bool saveOptions(qelreg::Registry& reg, const Options& opt) {
  qelreg::Registry::Transaction txn(reg);
  if (txn.status() != qelreg::kOk) return false;
  const bool ok = reg.createKey(kOptionKey) == qelreg::kOk &&
                  reg.setDword(kOptionKey, "Interval", opt.Interval) == qelreg::kOk &&
                  reg.setString(kOptionKey, "HostName", opt.HostName) == qelreg::kOk &&
                  reg.setBinary(kOptionKey, "SLMID", opt.SlmId.bytes, 16) == qelreg::kOk &&
                  reg.setDword(kOptionKey, "isLocal", opt.isLocal ? 1u : 0u) == qelreg::kOk;
  if (!ok) return false;  // the transaction rolls back
  return txn.commit() == qelreg::kOk;
}

}  // namespace qelwu
