// qelwewrite.h - how an encoder builds a message: a little-endian writer, and the one routine
// that runs an encoder's fill step, catches everything and hands the result out of the
// encoder's own buffer. Private to the encoders.
#ifndef QELWEWRITE_H
#define QELWEWRITE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "qelwdwire.h"
#include "qelwe.h"
#include "qelwlguard.h"

namespace qelwe {

class Writer {
 public:
  void u16(uint16_t v) {
    buf_.push_back(static_cast<uint8_t>(v));
    buf_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void bytes(const void* p, size_t n) {
    if (n == 0) return;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  const std::vector<uint8_t>& data() const { return buf_; }

 private:
  std::vector<uint8_t> buf_;
};

// A counted text: refused unless 0..1024 bytes and, when not empty, present.
inline int checkText(const char* text, int32_t length) {
  if (length < 0) return QELWD_RC_BAD_ARGUMENT;
  if (length > QELWD_MAX_TEXT) return QELWD_RC_TEXT_TOO_LONG;
  if (length > 0 && !text) return QELWD_RC_BAD_ARGUMENT;
  return QELWD_RC_OK;
}
inline void putText(Writer& w, const char* text, int32_t length) {
  w.u32(static_cast<uint32_t>(length));
  w.bytes(text, static_cast<size_t>(length));
}

}  // namespace qelwe

struct qelweEncoder::Access {
  // fill(Writer&) writes the body and returns 0 or the code of a refused value.
  template <class Fill>
  static int run(qelweEncoder& e, int tag, int seq, uint8_t** buffer, int* length,
                 const char* name, Fill&& fill) noexcept {
    if (!buffer || !length) return QELWD_RC_BAD_ARGUMENT;
    *buffer = nullptr;
    *length = 0;
    int rc = QELWD_RC_OK;
    rc = qelwl::guard("qelwe", __LINE__, name, {QELWD_RC_NO_MEMORY, QELWD_RC_INTERNAL},
                      [&]() -> int {
      if (seq < 0 || tag < 0 || tag > 0xffff) {
        rc = QELWD_RC_BAD_ARGUMENT;
      } else {
        qelwe::Writer w;
        w.u16(static_cast<uint16_t>(tag));
        w.u16(0);
        w.u32(static_cast<uint32_t>(seq));
        rc = fill(w);
        if (rc == QELWD_RC_OK && w.data().size() > QELWD_MAX_MESSAGE) rc = QELWD_RC_TOO_LONG;
        if (rc == QELWD_RC_OK) rc = keep(e, w.data().data(), w.data().size());
        if (rc == QELWD_RC_OK) {
          *buffer = e.data_;
          *length = static_cast<int>(w.data().size());
        }
      }
      return rc;
    });
    if (rc != QELWD_RC_OK) trace(name, tag, rc);
    return rc;
  }
  static int keep(qelweEncoder& e, const uint8_t* data, size_t size) noexcept;
  static void trace(const char* name, int tag, int rc) noexcept;
};

#endif  // QELWEWRITE_H
