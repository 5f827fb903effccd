// qelwdread.h - a bounded little-endian reader over a received message. Every read checks the
// bytes left first and never moves past the end.
#ifndef QELWDREAD_H
#define QELWDREAD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelwd {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}

  size_t left() const { return left_; }
  const uint8_t* here() const { return p_; }

  bool u16(uint16_t& v) {
    if (left_ < 2) return false;
    v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    skip(2);
    return true;
  }
  bool u32(uint32_t& v) {
    if (left_ < 4) return false;
    v = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
        (static_cast<uint32_t>(p_[2]) << 16) | (static_cast<uint32_t>(p_[3]) << 24);
    skip(4);
    return true;
  }
  bool i32(int32_t& v) {
    uint32_t u;
    if (!u32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  // Copies n bytes out; false (nothing moved) when fewer are left.
  bool bytes(void* out, size_t n) {
    if (left_ < n) return false;
    if (n) std::memcpy(out, p_, n);
    skip(n);
    return true;
  }
  // Points at the next n bytes and moves past them; false when fewer are left.
  bool view(const uint8_t*& out, size_t n) {
    if (left_ < n) return false;
    out = p_;
    skip(n);
    return true;
  }

 private:
  void skip(size_t n) {
    p_ += n;
    left_ -= n;
  }
  const uint8_t* p_;
  size_t left_;
};

}  // namespace qelwd

#endif  // QELWDREAD_H
