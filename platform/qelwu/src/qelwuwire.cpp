// qelwuwire.cpp - frame assembly, payload builders and parsers.
#include "qelwuwire.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace qelwu {
namespace {

// Turns the structs of the wire into frame bytes and back. The builders lay out a payload with the
// put helpers, low byte first, and buildFrame sets the header in front; the parsers read the same
// fields in the same order through Reader, so a builder and its parser have to change together.
// FrameReader stands between them: it gathers stream bytes through append, or through space
// followed by commit, and next hands them out as whole frames. Its state is the window from start_
// to end_ and the flag bad_, which stays set once raised.
void putU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

// Reads fields from a payload; every read checks the bytes left first.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& in) : in_(in) {}
  bool u8(uint8_t* v) {
    if (left() < 1) return false;
    *v = in_[pos_++];
    return true;
  }
  bool u16(uint16_t* v) {
    if (left() < 2) return false;
    *v = static_cast<uint16_t>(in_[pos_] | (in_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t* v) {
    if (left() < 4) return false;
    uint32_t r = 0;
    // Each byte is widened to uint32_t before the shift; as a plain int, a byte of 128 or more
    // shifted by 24 would run into the sign bit.
    for (int i = 0; i < 4; ++i) r |= static_cast<uint32_t>(in_[pos_ + i]) << (8 * i);
    pos_ += 4;
    *v = r;
    return true;
  }
  bool i32(int32_t* v) {
    uint32_t u;
    if (!u32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool text(size_t size, std::string* out) {
    if (left() < size) return false;
    out->assign(reinterpret_cast<const char*>(in_.data() + pos_), size);
    pos_ += size;
    return true;
  }
  bool bytes(size_t size, std::vector<uint8_t>* out) {
    if (left() < size) return false;
    out->assign(in_.begin() + static_cast<ptrdiff_t>(pos_),
                in_.begin() + static_cast<ptrdiff_t>(pos_ + size));
    pos_ += size;
    return true;
  }
  // The parsers end with this test, so a payload with bytes left over is refused just like one
  // that is too short.
  bool atEnd() const { return pos_ == in_.size(); }

 private:
  size_t left() const { return in_.size() - pos_; }
  const std::vector<uint8_t>& in_;
  size_t pos_ = 0;
};

// Relies on the frame types being numbered from 1 to 6 without a gap. A type added after the last
// has to widen this range, or FrameReader answers kBad to it.
bool knownType(uint8_t type) { return type >= kFrameOpen && type <= kFrameCapabilityAnswer; }

}  // namespace

FrameReader::~FrameReader() {
  if (!buffer_.empty()) OPENSSL_cleanse(buffer_.data(), buffer_.size());
}

// Tries the free tail first, then moves the kept bytes down, then takes a larger buffer. With a
// buffer of 100, start_ 60 and end_ 90, a request for 40 finds only 10 behind end_, but 70 once
// the 30 kept bytes are at the front. The pointer holds only until the next call, which may move
// or replace the buffer.
uint8_t* FrameReader::space(size_t size) {
  if (start_ == end_) start_ = end_ = 0;
  if (buffer_.size() - end_ >= size) return buffer_.data() + end_;
  const size_t kept = end_ - start_;
  if (buffer_.size() - kept >= size && start_ > 0) {
    // Moved down; the bytes that were behind what is kept now are wiped.
    std::memmove(buffer_.data(), buffer_.data() + start_, kept);
    OPENSSL_cleanse(buffer_.data() + kept, end_ - kept);
  } else {
    // Doubling keeps copies rare while a frame grows; kept + size decides when that is not enough,
    // as on the first request, when the buffer is still empty.
    std::vector<uint8_t> larger(std::max(buffer_.size() * 2, kept + size));
    if (kept > 0) std::memcpy(larger.data(), buffer_.data() + start_, kept);
    if (!buffer_.empty()) OPENSSL_cleanse(buffer_.data(), buffer_.size());
    buffer_.swap(larger);
  }
  start_ = 0;
  end_ = kept;
  return buffer_.data() + end_;
}

void FrameReader::commit(size_t size) { end_ += std::min(size, buffer_.size() - end_); }

void FrameReader::append(const uint8_t* data, size_t size) {
  if (bad_ || size == 0) return;
  std::memcpy(space(size), data, size);
  commit(size);
}

FrameReader::Result FrameReader::next(Frame* frame) {
  if (bad_) return kBad;
  const size_t have = pending();
  if (have < 4) return kNeedMore;
  uint8_t* p = buffer_.data() + start_;
  const uint32_t length = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  // The length counts the type byte, so 0 is impossible and 65536 is the most allowed. Four bytes
  // are enough to refuse it, without waiting for the type.
  if (length == 0 || length > kMaxPayload + 1) {
    bad_ = true;
    return kBad;
  }
  if (have < 5) return kNeedMore;
  if (!knownType(p[4])) {
    bad_ = true;
    return kBad;
  }
  // At least 5 bytes are here, so the subtraction cannot wrap. The bytes 1 0 0 0 4 are a whole
  // close frame: 5 - 4 is not less than 1, and the payload comes out empty.
  if (have - 4 < length) return kNeedMore;
  frame->type = p[4];
  frame->payload.assign(p + 5, p + 4 + length);
  OPENSSL_cleanse(p, 4 + length);  // the frame's only copy now is the caller's
  start_ += 4 + length;
  return kFrame;
}

void wipe(std::vector<uint8_t>& bytes) {
  // Has to come before clear(), after which size() is 0 and the bytes could no longer be reached
  // through the vector.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

std::vector<uint8_t> buildFrame(uint8_t type, const uint8_t* payload, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + size);
  putU32(out, static_cast<uint32_t>(size + 1));
  out.push_back(type);
  if (size > 0) putBytes(out, payload, size);
  return out;
}

OpenRequest::~OpenRequest() {
  if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
}

bool buildOpen(const OpenRequest& request, std::vector<uint8_t>* frame) {
  // A length byte holds at most 255. This also bounds the payload to 2 + 4 + 1 + 255 + 1 + 255 =
  // 518 bytes, so kMaxPayload needs no test here.
  if (request.user.size() > 255 || request.password.size() > 255) return false;
  std::vector<uint8_t> p;
  putU16(p, request.version);
  putU32(p, static_cast<uint32_t>(request.hFU));
  p.push_back(static_cast<uint8_t>(request.user.size()));
  putBytes(p, request.user.data(), request.user.size());
  p.push_back(static_cast<uint8_t>(request.password.size()));
  putBytes(p, request.password.data(), request.password.size());
  *frame = buildFrame(kFrameOpen, p.data(), p.size());
  OPENSSL_cleanse(p.data(), p.size());
  return true;
}

std::vector<uint8_t> buildOpenResult(const OpenResult& result) {
  std::vector<uint8_t> p;
  putU32(p, result.result);
  putU32(p, static_cast<uint32_t>(result.hFU));
  return buildFrame(kFrameOpenResult, p.data(), p.size());
}

std::vector<uint8_t> buildCapabilityQuery() {
  std::vector<uint8_t> p;
  putU16(p, kProtocolVersion);
  return buildFrame(kFrameCapabilityQuery, p.data(), p.size());
}

bool buildCapabilityAnswer(const CapabilityAnswer& answer, std::vector<uint8_t>* frame) {
  if (answer.name.size() > kMaxNameBytes || answer.product.size() > kMaxNameBytes) return false;
  const size_t size =
      4 + 1 + answer.name.size() + 1 + answer.product.size() + 2 + answer.fudr.size();
  // The fixed fields take 8 bytes, so fudr can have 65527 bytes with both names empty and 65401
  // with two names of 63. The test also guarantees that the size of fudr fits the 16-bit field
  // below.
  if (size > kMaxPayload) return false;
  std::vector<uint8_t> p;
  p.reserve(size);
  putU32(p, static_cast<uint32_t>(answer.hFU));
  p.push_back(static_cast<uint8_t>(answer.name.size()));
  putBytes(p, answer.name.data(), answer.name.size());
  p.push_back(static_cast<uint8_t>(answer.product.size()));
  putBytes(p, answer.product.data(), answer.product.size());
  putU16(p, static_cast<uint16_t>(answer.fudr.size()));
  putBytes(p, answer.fudr.data(), answer.fudr.size());
  *frame = buildFrame(kFrameCapabilityAnswer, p.data(), p.size());
  return true;
}

// The && chain fixes the order of the reads and stops at the first that fails, so each length is
// known before its text is taken. On false the request may be partly filled. The version is passed
// on without being judged.
bool parseOpen(const std::vector<uint8_t>& payload, OpenRequest* request) {
  Reader r(payload);
  uint8_t userLength = 0, passwordLength = 0;
  return r.u16(&request->version) && r.i32(&request->hFU) && r.u8(&userLength) &&
         r.text(userLength, &request->user) && r.u8(&passwordLength) &&
         r.text(passwordLength, &request->password) && r.atEnd();
}

bool parseOpenResult(const std::vector<uint8_t>& payload, OpenResult* result) {
  Reader r(payload);
  return r.u32(&result->result) && r.i32(&result->hFU) && r.atEnd();
}

bool parseCapabilityQuery(const std::vector<uint8_t>& payload, uint16_t* version) {
  Reader r(payload);
  return r.u16(version) && r.atEnd();
}

bool parseCapabilityAnswer(const std::vector<uint8_t>& payload, CapabilityAnswer* answer) {
  Reader r(payload);
  uint8_t nameLength = 0, productLength = 0;
  uint16_t fudrLength = 0;
  return r.i32(&answer->hFU) && r.u8(&nameLength) && nameLength <= kMaxNameBytes &&
         r.text(nameLength, &answer->name) && r.u8(&productLength) &&
         productLength <= kMaxNameBytes && r.text(productLength, &answer->product) &&
         r.u16(&fudrLength) && r.bytes(fudrLength, &answer->fudr) && r.atEnd();
}

}  // namespace qelwu
