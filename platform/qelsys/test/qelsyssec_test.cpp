// Protected secrets: a round trip, plain values kept readable, and a value that cannot be
// decrypted never given back as it stands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "qelsyssec.h"

namespace {

std::string scratch(const char* name) { return std::string(std::getenv("QEL_TEST_TMP")) + "/" + name; }

TEST(ProtectedSecret, RoundTripWithAKeyOfMode0600) {
  const std::string key = qelsys::secretKeyPath(scratch("registry.db"));
  EXPECT_EQ(key, scratch("registry.db") + ".key");
  std::string stored;
  // Nothing in this test makes the key file, so protectSecret has to create it when it is missing;
  // the checks below look at the mode and the 32 bytes of that file.
  ASSERT_EQ(qelsys::protectSecret(key, "zidirura", &stored), 0);
  EXPECT_TRUE(qelsys::isProtectedSecret(stored));
  EXPECT_EQ(stored.find("zidirura"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  std::string again;
  ASSERT_EQ(qelsys::protectSecret(key, "zidirura", &again), 0);
  EXPECT_NE(again, stored);  // a fresh nonce each time
  std::string plain;
  EXPECT_EQ(qelsys::revealSecret(key, stored, &plain), qelsys::SecretResult::Ok);
  EXPECT_EQ(plain, "zidirura");
  // An empty secret is a valid one. plain still holds the earlier text here, so the last check
  // also shows that it gets overwritten.
  ASSERT_EQ(qelsys::protectSecret(key, "", &stored), 0);
  EXPECT_EQ(qelsys::revealSecret(key, stored, &plain), qelsys::SecretResult::Ok);
  EXPECT_EQ(plain, "");
}

// A value without the marker of a protected one is handed back unchanged, but reported as Plain so
// that the caller can tell the two apart.
TEST(ProtectedSecret, PlainValueIsReadAndUndecryptableOnesAreNot) {
  const std::string key = scratch("a.key");
  std::string plain = "x";
  EXPECT_EQ(qelsys::revealSecret(key, "old plain", &plain), qelsys::SecretResult::Plain);
  EXPECT_EQ(plain, "old plain");

  std::string stored;
  ASSERT_EQ(qelsys::protectSecret(key, "secret", &stored), 0);
  // The last hex digit changed for certain (a fixed replacement would leave it as it was one
  // time in sixteen).
  std::string damaged = stored;
  damaged.back() = damaged.back() == '0' ? '1' : '0';
  // The last two values carry the marker but no usable content: one is not hex, the other is a
  // single byte. They must give Bad and not be taken for plain text.
  struct Case {
    const char* what;
    std::string keyPath;
    std::string value;
    qelsys::SecretResult want;
  } cases[] = {
      {"key missing", scratch("none.key"), stored, qelsys::SecretResult::NoKey},
      {"other key", scratch("b.key"), stored, qelsys::SecretResult::Bad},
      {"damaged", key, damaged, qelsys::SecretResult::Bad},
      {"not hex", key, "qelsec1:zz", qelsys::SecretResult::Bad},
      {"too short", key, "qelsec1:00", qelsys::SecretResult::Bad},
  };
  std::string other;
  // The second key has to exist before the loop runs; without it the "other key" row would give
  // NoKey, not Bad.
  ASSERT_EQ(qelsys::protectSecret(scratch("b.key"), "else", &other), 0);
  for (const Case& c : cases) {
    // The output is filled again for each row, so an empty result proves that the failed call
    // cleared it.
    plain = "x";
    EXPECT_EQ(qelsys::revealSecret(c.keyPath, c.value, &plain), c.want) << c.what;
    EXPECT_EQ(plain, "") << c.what;
  }
  // These 9 bytes are not a 32-byte key, so protecting fails with EIO and the file is not used as
  // a key.
  std::ofstream(scratch("short.key")) << "not a key";
  EXPECT_EQ(qelsys::protectSecret(scratch("short.key"), "s", &stored), EIO);
}

}  // namespace
