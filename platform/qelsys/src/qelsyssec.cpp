// qelsyssec.cpp - protected secrets with AES-256-GCM (OpenSSL libcrypto) and a key file of
// mode 0600.
#include "qelsyssec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qelsys {
namespace {

// Turns a text into the marker plus hex, and back. protectSecret lays nonce, tag and ciphertext
// out in one buffer and revealSecret splits it by the same sizes, so changing a size or the marker
// makes values already stored unreadable. Both read the key file on each call, but only
// protectSecret creates a missing one.
constexpr std::string_view kMarker = "qelsec1:";
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// The destructor wipes the key on every way out of a function, early returns included. Pass it by
// pointer, since a copy would put the key in memory a second time.
struct Key {
  unsigned char bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// 0 with the key read; ENOENT when there is no key file; EIO when it is not a key.
int readKey(const std::string& path, Key* key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // ENOENT must stay apart from other errors: it alone makes protectSecret create a key.
  if (fd < 0) return errno == ENOENT ? ENOENT : EIO;
  size_t got = 0;
  unsigned char extra;
  while (got < kKeySize) {
    const ssize_t r = ::read(fd, key->bytes + got, kKeySize - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  // The read of one more byte must find the end of the file, so a file of 33 bytes is refused just
  // as one of 31 is.
  const bool exact = got == kKeySize && ::read(fd, &extra, 1) == 0;
  ::close(fd);
  return exact ? 0 : EIO;
}

// The file is synced before the key is used, because a value encrypted with a key lost in a crash
// could never be read again.
int makeKey(const std::string& path, Key* key) {
  if (RAND_bytes(key->bytes, static_cast<int>(kKeySize)) != 1) return EIO;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? readKey(path, key) : errno;  // another made it first
  size_t put = 0;
  while (put < kKeySize) {
    const ssize_t w = ::write(fd, key->bytes + put, kKeySize - put);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    put += static_cast<size_t>(w);
  }
  const bool ok = put == kKeySize && ::fsync(fd) == 0;
  ::close(fd);
  // A partly written key left here would make each later readKey fail with EIO; once it is
  // removed, the next protectSecret can start afresh.
  if (!ok) {
    ::unlink(path.c_str());
    return EIO;
  }
  return 0;
}

std::string toHex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Takes lower-case digits only, as toHex writes them: "a7" gives 0xA7, "A7" is refused. After a
// failure *out may hold the bytes read so far.
bool fromHex(std::string_view s, std::vector<unsigned char>* out) {
  if (s.size() % 2 != 0) return false;
  out->clear();
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::string secretKeyPath(const std::string& registryPath) { return registryPath + ".key"; }

// substr shortens itself to what is there, so a value shorter than the marker, even an empty one,
// just compares unequal.
bool isProtectedSecret(std::string_view stored) {
  return stored.substr(0, kMarker.size()) == kMarker;
}

// The size limit keeps the casts to int in range. "abc" takes 12 + 16 + 3 = 31 bytes, which is 62
// hex digits and 70 characters with the marker.
int protectSecret(const std::string& keyPath, std::string_view plain, std::string* stored) {
  if (plain.find('\0') != std::string_view::npos || plain.size() > 65536) return EINVAL;
  Key key;
  int rc = readKey(keyPath, &key);
  if (rc == ENOENT) rc = makeKey(keyPath, &key);
  if (rc != 0) return rc;
  std::vector<unsigned char> buf(kNonceSize + kTagSize + plain.size() + 16);
  unsigned char* nonce = buf.data();
  unsigned char* tag = nonce + kNonceSize;
  unsigned char* ct = tag + kTagSize;
  // A fresh nonce for each call is essential: GCM loses its protection when a nonce is used twice
  // with one key. It also makes equal texts give different stored values.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return EIO;
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, fin = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), ct, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), ct + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
    return EIO;
  *stored = std::string(kMarker) +
            toHex(buf.data(), kNonceSize + kTagSize + static_cast<size_t>(len + fin));
  return 0;
}

SecretResult revealSecret(const std::string& keyPath, std::string_view stored,
                          std::string* plain) {
  if (!isProtectedSecret(stored)) {
    plain->assign(stored);
    return SecretResult::Plain;
  }
  plain->clear();
  std::vector<unsigned char> raw;
  // The least valid size is 28 bytes, nonce and tag alone, which stands for an empty text.
  if (!fromHex(stored.substr(kMarker.size()), &raw) || raw.size() < kNonceSize + kTagSize)
    return SecretResult::Bad;
  Key key;
  const int rc = readKey(keyPath, &key);
  if (rc == ENOENT) return SecretResult::NoKey;
  if (rc != 0) return SecretResult::Bad;
  unsigned char* nonce = raw.data();
  unsigned char* tag = nonce + kNonceSize;
  unsigned char* ct = tag + kTagSize;
  const size_t ctLen = raw.size() - kNonceSize - kTagSize;
  std::vector<unsigned char> out(ctLen + 16);
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, fin = 0;
  // The tag has to be set before EVP_DecryptFinal_ex, which does the check. Until that succeeds
  // the bytes in out are unproven, so they reach *plain only when ok is true.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out.data(), &len, ct, static_cast<int>(ctLen)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &fin) == 1;
  if (ok) plain->assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(len + fin));
  // Wiped after a failure too, since EVP_DecryptUpdate may already have written decrypted bytes.
  OPENSSL_cleanse(out.data(), out.size());
  return ok ? SecretResult::Ok : SecretResult::Bad;
}

}  // namespace qelsys
