// qelweenc.cpp - the buffer every encoder owns, and the failure trace.
#include <cstdlib>
#include <cstring>

#include "qelwe.h"
#include "qelwewrite.h"
#include "qelwl.h"

// Keeps one heap buffer per encoder, grown on demand, reused by later messages and freed with the
// encoder.
qelweEncoder::~qelweEncoder() { std::free(data_); }

int qelweEncoder::Access::keep(qelweEncoder& e, const uint8_t* data, size_t size) noexcept {
  if (size > e.capacity_) {
    // If realloc fails the old block is untouched, so data_ and capacity_ still match and the
    // destructor frees it once.
    void* grown = std::realloc(e.data_, size);
    if (!grown) return QELWD_RC_NO_MEMORY;
    e.data_ = static_cast<uint8_t*>(grown);
    e.capacity_ = size;
  }
  std::memcpy(e.data_, data, size);
  return QELWD_RC_OK;
}

void qelweEncoder::Access::trace(const char* name, int tag, int rc) noexcept {
  QELWL_TRACE("qelwe", __LINE__, name, QELWL_LEVEL_FAILURE, "Encode failed, tag[%d] rc = [%d]",
              tag, rc);
}
