// qelsyspwd.h - salted slow password hashes, the one way the system keeps a secret it must check
// later: PBKDF2-HMAC-SHA-256 (OpenSSL) over a random salt. No password is kept or traced by
// these calls. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelsys {

inline constexpr size_t kPasswordSaltSize = 16;
inline constexpr size_t kPasswordHashSize = 32;
inline constexpr unsigned kPasswordDefaultIterations = 200000;
// A stored count outside this range is refused: a tampered value must neither make every check
// spin for minutes nor make the hash cheap.
inline constexpr unsigned kPasswordMinIterations = 1000;
inline constexpr unsigned kPasswordMaxIterations = 10000000;

// Fills buf with size random bytes; false when the random source fails.
bool randomBytes(uint8_t* buf, size_t size);

// Derives the kPasswordHashSize-byte hash of password with salt and iterations into out; false
// when the count is outside the allowed range or the derivation fails (out is then undefined).
bool derivePasswordHash(std::string_view password, const uint8_t* salt, size_t saltSize,
                        unsigned iterations, uint8_t out[kPasswordHashSize]);

// True when password hashes to stored (kPasswordHashSize bytes) with salt and iterations; the
// comparison takes the same time wherever the hashes differ.
bool checkPasswordHash(std::string_view password, const uint8_t* salt, size_t saltSize,
                       unsigned iterations, const uint8_t* stored);

// Spends the work of one check with the default count, so that a refusal for an unknown user
// takes as long as one for a wrong password.
void spendPasswordCheck(std::string_view password);

// Overwrites size bytes at p in a way the compiler does not remove.
void cleanse(void* p, size_t size);

}  // namespace qelsys
