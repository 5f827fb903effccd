// qelwgfudr.cpp - encoding and decoding of the functional-unit description record. The layout
// (README.md): "QFUD", u16 version 1, u16 reserved 0, u32 unit type, u32 data-phase time-out,
// then four counted texts (u16 length + bytes): name, location, contact, product name.
#include <cstring>
#include <string_view>

#include "qelresutf8.h"
#include "qelwg.h"
#include "qelwgglob.h"
#include "qelwl.h"
#include "qelwlguard.h"

namespace {

// Converts the description record between its byte form and C texts. Encoding first cuts the three
// caller texts and the product name to their limits in Texts, whose size() serves both the
// estimate and the buffer check, so the two agree; then the put functions write the fields in
// order through one moving pointer. A successful encode also stores the time-out as the global
// attribute. Decoding walks the same order with In, which refuses any read past the bytes left,
// and clears the result if a check fails.
constexpr const char* kModule = "qelwg";
// Memory, and an unexpected failure inside the library.
constexpr qelwl::GuardCodes kGuardCodes{QELWG_RC_NO_MEMORY, QELWG_RC_INTERNAL};

constexpr char kMagic[4] = {'Q', 'F', 'U', 'D'};
constexpr uint16_t kVersion = 1;
// Magic 4, version 2, reserved 2, unit type 4 and time-out 4 make 16 bytes.
constexpr int kFixed = 16;

// s cut to at most max bytes, never inside a UTF-8 character.
std::string_view cut(const char* s, size_t max) {
  if (!s) return {};
  // Looking one byte past max tells a text that is too long from one that just fits, without
  // scanning the rest of a long string.
  size_t n = strnlen(s, max + 1);
  return qelres::cutUtf8({s, n}, max);
}

// The members are views, not copies, so the caller's strings must stay unchanged until the record
// is written.
struct Texts {
  std::string_view name, location, contact, product;
  Texts(const char* n, const char* l, const char* c)
      : name(cut(n, QELWG_FUNAME_MAX)),
        location(cut(l, QELWG_TEXT_MAX)),
        contact(cut(c, QELWG_TEXT_MAX)),
        product(cut(QELWG_PRODUCT_NAME, QELWG_PRODUCT_MAX)) {}
  int size() const {
    // The 8 is four length fields of 2 bytes. With texts of 6, 17 and 14 bytes and the 14-byte
    // product name the size is 16 + 8 + 51 = 75.
    return kFixed + 8 + static_cast<int>(name.size() + location.size() + contact.size() +
                                         product.size());
  }
};

// The low byte goes first whatever the machine's byte order, and p is a reference so that the
// caller's position moves on.
void put16(unsigned char*& p, uint16_t v) {
  *p++ = static_cast<unsigned char>(v);
  *p++ = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}
void putText(unsigned char*& p, std::string_view t) {
  // The cast loses nothing, as Texts holds no text above 255 bytes.
  put16(p, static_cast<uint16_t>(t.size()));
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (!t.empty()) std::memcpy(p, t.data(), t.size());
  p += t.size();
}

// A bounded reader over the record.
struct In {
  const unsigned char* p;
  size_t left;
  bool take(size_t n, const unsigned char*& out) {
    // Comparing with left before moving p keeps the pointer inside the record; a refused read
    // changes nothing.
    if (left < n) return false;
    out = p;
    p += n;
    left -= n;
    return true;
  }
  bool u16(uint16_t& v) {
    const unsigned char* b;
    if (!take(2, b)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool u32(uint32_t& v) {
    const unsigned char* b;
    if (!take(4, b)) return false;
    // The top byte is made unsigned before the shift, since 128 or more shifted by 24 would reach
    // the sign bit of an int. Bytes f8 2a 00 00 give 0x2af8, which is 11000.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  // A counted text of at most max bytes without a 0 byte, into out (terminated).
  bool text(char* out, size_t max) {
    uint16_t n;
    const unsigned char* b;
    // The limit is checked before the bytes are taken, so out needs max + 1 bytes. A 0 byte inside
    // is refused because it would end the C string early.
    if (!u16(n) || n > max || !take(n, b) || (n && std::memchr(b, 0, n))) return false;
    if (n) std::memcpy(out, b, n);
    out[n] = '\0';
    return true;
  }
};

}  // namespace

extern "C" QELWG_API int qelwgEstimateFUDRSize(const char* FUName, const char* PhysicalLocation,
                                               const char* ContactPerson,
                                               uint32_t /*DataTransferTimeOut*/) {
  return Texts(FUName, PhysicalLocation, ContactPerson).size();
}

extern "C" QELWG_API int qelwgEncodeFUDR(const char* FUName, const char* PhysicalLocation,
                                         const char* ContactPerson, uint32_t DataTransferTimeOut,
                                         int bufferSize, void* buffer, int* length) {
  QELWL_TRACE("qelwg", __LINE__,
              "qelwgEncodeFUDR(char*,char*,char*,unsigned int,int,void*,int*)", QELWL_LEVEL_CALL,
              "qelwgEncodeFUDR called");
  return qelwl::guard(kModule, __LINE__, "", kGuardCodes, [&]() -> int {
    if (!buffer || !length) return QELWG_RC_BAD_ARGUMENT;
    Texts t(FUName, PhysicalLocation, ContactPerson);
    // This check comes before the first write, so a refusal leaves buffer, *length and the global
    // time-out as they were. A negative bufferSize ends here too.
    if (bufferSize < t.size()) {
      QELWL_TRACE("qelwg", __LINE__, "qelwgEncodeFUDR", QELWL_LEVEL_FAILURE,
                  "FUDR buffer too small, size[%d] need[%d]", bufferSize, t.size());
      return QELWG_RC_BUFFER_TOO_SMALL;
    }
    unsigned char* p = static_cast<unsigned char*>(buffer);
    std::memcpy(p, kMagic, 4);
    p += 4;
    put16(p, kVersion);
    put16(p, 0);
    put32(p, QELWG_FU_TYPE_DOC_STORAGE);
    put32(p, DataTransferTimeOut);
    putText(p, t.name);
    putText(p, t.location);
    putText(p, t.contact);
    putText(p, t.product);
    *length = t.size();
    qelwg::setGlobalTimeout(DataTransferTimeOut);
    return QELWG_RC_OK;
  });
}

extern "C" QELWG_API int qelwgDecodeFUDR(const void* buffer, int length, QelwgFUDR* out) {
  return qelwl::guard(kModule, __LINE__, "", kGuardCodes, [&]() -> int {
    if (!out) return QELWG_RC_BAD_ARGUMENT;
    // Clearing comes before the check of length and buffer, so *out is zeroed for those bad
    // arguments as well.
    std::memset(out, 0, sizeof *out);
    if (length < 0 || (!buffer && length > 0)) return QELWG_RC_BAD_ARGUMENT;
    In in{static_cast<const unsigned char*>(buffer), static_cast<size_t>(length)};
    const unsigned char* magic;
    uint16_t version, reserved;
    // The chain stops at the first failure and must keep the order the encoder writes in. The
    // closing test of in.left refuses bytes after the last text. The unit type is read but not
    // compared with 11000.
    bool ok = in.take(4, magic) && std::memcmp(magic, kMagic, 4) == 0 && in.u16(version) &&
              version == kVersion && in.u16(reserved) && reserved == 0 && in.u32(out->FUType) &&
              in.u32(out->DataTransferTimeOut) && in.text(out->FUName, QELWG_FUNAME_MAX) &&
              in.text(out->PhysicalLocation, QELWG_TEXT_MAX) &&
              in.text(out->ContactPerson, QELWG_TEXT_MAX) &&
              in.text(out->ManufacturerProductName, QELWG_PRODUCT_MAX) && in.left == 0;
    if (!ok) {
      // Fields read before the failure are wiped, so no half-decoded record reaches the caller.
      std::memset(out, 0, sizeof *out);
      return QELWG_RC_BAD_FUDR;
    }
    return QELWG_RC_OK;
  });
}
