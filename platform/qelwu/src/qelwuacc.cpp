// qelwuacc.cpp - accounts as salted slow hashes (OpenSSL PBKDF2).
#include "qelwuacc.h"

#include <cstdint>
#include <vector>

#include "qelreg.h"
#include "qelsyspwd.h"
#include "qelwuimpl.h"

namespace qelwu {
namespace {

constexpr size_t kSaltSize = qelsys::kPasswordSaltSize;
constexpr size_t kHashSize = qelsys::kPasswordHashSize;
// addAccount and checkAccount test against the same two limits, so an iteration count that can be
// stored also passes when the account is checked.
constexpr uint32_t kMinIterations = qelsys::kPasswordMinIterations;
constexpr uint32_t kMaxIterations = qelsys::kPasswordMaxIterations;

const std::string kAccountsKey = qelreg::joinKey(kSlmKey, "Accounts");

}  // namespace

bool validUserName(const std::string& user) {
  if (user.empty() || user.size() > 64) return false;
  // The loop variable is unsigned so that bytes from 0x80 up pass. As a signed char, 0xC3 would be
  // negative, fall below 0x20 and shut out every UTF-8 name.
  for (unsigned char c : user)
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  return true;
}

int addAccount(const std::string& user, std::string_view password, unsigned iterations) {
  if (!validUserName(user) || password.empty() || password.size() > 255 ||
      iterations < kMinIterations || iterations > kMaxIterations)
    return QELWU_RC_INVALID_ARG;
  uint8_t salt[kSaltSize];
  uint8_t hash[kHashSize];
  // The slow derivation runs before the registry transaction is opened, so the transaction spans
  // only the three writes and the commit.
  if (!qelsys::randomBytes(salt, sizeof salt) ||
      !qelsys::derivePasswordHash(password, salt, sizeof salt, iterations, hash))
    return QELWU_RC_IO;
  auto& reg = qelreg::Registry::machine();
  const std::string key = qelreg::joinKey(kAccountsKey, user);
  // Salt, hash and iteration count are useful only together, so they share one transaction. The
  // first failing step leaves its code in rc, which skips the later writes and the commit.
  qelreg::Registry::Transaction txn(reg);
  int rc = txn.status();
  if (rc == qelreg::kOk) rc = reg.setBinary(key, "Salt", salt, sizeof salt);
  if (rc == qelreg::kOk) rc = reg.setBinary(key, "Hash", hash, sizeof hash);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "Iterations", iterations);
  if (rc == qelreg::kOk) rc = txn.commit();
  qelsys::cleanse(hash, sizeof hash);
  return rc == qelreg::kOk ? QELWU_RC_OK : QELWU_RC_IO;
}

int removeAccount(const std::string& user) {
  if (!validUserName(user)) return QELWU_RC_INVALID_ARG;
  const int rc = qelreg::Registry::machine().deleteTree(qelreg::joinKey(kAccountsKey, user));
  if (rc == qelreg::kNotFound) return QELWU_RC_BAD_HANDLE;
  return rc == qelreg::kOk ? QELWU_RC_OK : QELWU_RC_IO;
}

bool checkAccount(const std::string& user, std::string_view password) {
  std::vector<uint8_t> salt, stored;
  uint32_t iterations = 0;
  bool usable = false;
  if (validUserName(user)) {
    auto& reg = qelreg::Registry::machine();
    const std::string key = qelreg::joinKey(kAccountsKey, user);
    // checkPasswordHash gets the stored hash as a bare pointer, so its size has to be settled
    // here. The iteration limits also bound the work one damaged record can cause.
    usable = reg.getBinary(key, "Salt", &salt) == qelreg::kOk &&
             reg.getBinary(key, "Hash", &stored) == qelreg::kOk &&
             reg.getDword(key, "Iterations", &iterations) == qelreg::kOk && salt.size() >= 8 &&
             salt.size() <= 64 && stored.size() == kHashSize && iterations >= kMinIterations &&
             iterations <= kMaxIterations;
    // An unknown user is no news. Only a key that exists but fails the tests above is traced.
    if (!usable && reg.openKey(key) == qelreg::kOk)
      QELWU_TRACE(1, "account [%s] has an unusable record", user.c_str());
  }
  if (!usable) {
    // Spend the same work as for a real account so that the answer's time tells nothing.
    qelsys::spendPasswordCheck(password);
    return false;
  }
  return qelsys::checkPasswordHash(password, salt.data(), salt.size(), iterations, stored.data());
}

}  // namespace qelwu
