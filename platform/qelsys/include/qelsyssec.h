// qelsyssec.h - protected secrets: a text (a password) kept in a stored value encrypted with a
// key of its own, so that the stored value alone does not give the text away.
//
// The key is 32 random bytes in a file of its own with mode 0600, by convention beside the
// registry file (secretKeyPath), so a registry copied for a test brings its own key and nothing
// else can read it. A protected value is "qelsec1:" followed by hex of nonce (12 bytes), tag
// (16 bytes) and the text encrypted with AES-256-GCM; the marker tells it from a plain text.
//
// Threads: safe from any thread (two processes that both create the key at once end up using
// the one that was written first).
#pragma once

#include <string>
#include <string_view>

namespace qelsys {

// The key file kept beside a registry file: "<registryPath>.key".
std::string secretKeyPath(const std::string& registryPath);

// Whether the stored value carries the protected marker.
bool isProtectedSecret(std::string_view stored);

// Encrypts plain with the key in keyPath (made when missing). 0 with *stored set, or an errno
// value (EIO when the key file exists but is not a key, EINVAL for a text with a NUL byte).
int protectSecret(const std::string& keyPath, std::string_view plain, std::string* stored);

enum class SecretResult {
  Ok,      // *plain holds the decrypted text
  Plain,   // the stored value has no marker: *plain is the value as it stands
  NoKey,   // protected, but the key file is missing or unreadable: *plain is cleared
  Bad      // protected, but the key is wrong or the value damaged: *plain is cleared
};
// Never gives back a protected value as it stands.
SecretResult revealSecret(const std::string& keyPath, std::string_view stored,
                          std::string* plain);

}  // namespace qelsys
