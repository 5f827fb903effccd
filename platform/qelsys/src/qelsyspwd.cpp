// qelsyspwd.cpp - PBKDF2-HMAC-SHA-256 password hashes (OpenSSL libcrypto).
#include "qelsyspwd.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qelsys {

// Derives salted password hashes and checks them by deriving again with the same salt and
// iteration count, then comparing with the stored bytes.
bool randomBytes(uint8_t* buf, size_t size) {
  return RAND_bytes(buf, static_cast<int>(size)) == 1;
}

bool derivePasswordHash(std::string_view password, const uint8_t* salt, size_t saltSize,
                        unsigned iterations, uint8_t out[kPasswordHashSize]) {
  // Refused before any work is done, so a damaged stored count cannot cause an endless derivation.
  if (iterations < kPasswordMinIterations || iterations > kPasswordMaxIterations) return false;
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(saltSize), static_cast<int>(iterations), EVP_sha256(),
                           static_cast<int>(kPasswordHashSize), out) == 1;
}

bool checkPasswordHash(std::string_view password, const uint8_t* salt, size_t saltSize,
                       unsigned iterations, const uint8_t* stored) {
  uint8_t hash[kPasswordHashSize];
  if (!derivePasswordHash(password, salt, saltSize, iterations, hash)) return false;
  // The time this comparison takes does not depend on where the first difference lies.
  const bool match = CRYPTO_memcmp(hash, stored, kPasswordHashSize) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  return match;
}

// Does one derivation at the default count and drops the result, so a caller with no stored hash
// can take about as long as a real check at that count.
void spendPasswordCheck(std::string_view password) {
  static const uint8_t dummySalt[kPasswordSaltSize] = {0};
  uint8_t scratch[kPasswordHashSize];
  derivePasswordHash(password, dummySalt, sizeof dummySalt, kPasswordDefaultIterations, scratch);
  OPENSSL_cleanse(scratch, sizeof scratch);
}

void cleanse(void* p, size_t size) { OPENSSL_cleanse(p, size); }

}  // namespace qelsys
