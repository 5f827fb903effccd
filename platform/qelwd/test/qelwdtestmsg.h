// qelwdtestmsg.h - helpers of the coding tests and the fuzz target: a byte builder for
// hand-made (also malformed) messages, and re-encoding of a decoded body with the encoder of its
// tag.
#ifndef QELWDTESTMSG_H
#define QELWDTESTMSG_H

#include <cstdint>
#include <string>
#include <vector>

#include "qelwdmsg.h"

namespace qelwdtest {

using Bytes = std::vector<uint8_t>;

// Builds a message field by field, little-endian, without any check.
class Msg {
 public:
  Msg(uint16_t tag, uint32_t seq, uint16_t reserved = 0) { u16(tag).u16(reserved).u32(seq); }
  Msg& u16(uint16_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    b_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Msg& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Msg& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Msg& raw(const void* p, size_t n) {
    const uint8_t* c = static_cast<const uint8_t*>(p);
    b_.insert(b_.end(), c, c + n);
    return *this;
  }
  Msg& fill(size_t n, uint8_t v = 'x') {
    b_.insert(b_.end(), n, v);
    return *this;
  }
  Msg& text(const std::string& s) { return u32(static_cast<uint32_t>(s.size())).raw(s.data(), s.size()); }
  Bytes bytes() const { return b_; }

 private:
  Bytes b_;
};

// Encodes body (as decoded for tag) again with the encoder of that tag. Returns the encoder's
// result; out holds the message on success.
int reencode(int tag, int seq, const void* body, Bytes& out);

}  // namespace qelwdtest

#endif  // QELWDTESTMSG_H
