// qelsyspwd_test.cpp - salted slow password hashes: a match, a mismatch, salts that differ, and
// iteration counts outside the allowed range.
#include <cstring>

#include <gtest/gtest.h>

#include "qelsyspwd.h"

namespace {

// Each mismatch changes a single input: the case of one letter, the salt, or the count by one. The
// iteration count therefore has to be stored with the salt and the hash, or the password can no
// longer be checked.
TEST(PasswordHash, MatchesOnlyItsPasswordAndSalt) {
  uint8_t salt[qelsys::kPasswordSaltSize], other[qelsys::kPasswordSaltSize];
  ASSERT_TRUE(qelsys::randomBytes(salt, sizeof salt));
  ASSERT_TRUE(qelsys::randomBytes(other, sizeof other));
  EXPECT_NE(std::memcmp(salt, other, sizeof salt), 0);
  uint8_t hash[qelsys::kPasswordHashSize];
  ASSERT_TRUE(qelsys::derivePasswordHash("secret", salt, sizeof salt, 1000, hash));
  EXPECT_TRUE(qelsys::checkPasswordHash("secret", salt, sizeof salt, 1000, hash));
  EXPECT_FALSE(qelsys::checkPasswordHash("Secret", salt, sizeof salt, 1000, hash));
  EXPECT_FALSE(qelsys::checkPasswordHash("secret", other, sizeof other, 1000, hash));
  EXPECT_FALSE(qelsys::checkPasswordHash("secret", salt, sizeof salt, 1001, hash));
}

// 999 is one below the count that is accepted above. Deriving and checking both refuse a count
// outside the range, so a stored record with a count of 0 matches no password.
TEST(PasswordHash, IterationCountsOutsideTheRangeAreRefused) {
  uint8_t salt[qelsys::kPasswordSaltSize] = {1};
  uint8_t hash[qelsys::kPasswordHashSize];
  EXPECT_FALSE(qelsys::derivePasswordHash("p", salt, sizeof salt, 999, hash));
  EXPECT_FALSE(qelsys::derivePasswordHash("p", salt, sizeof salt, 10000001, hash));
  EXPECT_FALSE(qelsys::checkPasswordHash("p", salt, sizeof salt, 0, hash));
}

}  // namespace
