// qelwuwire.h - the frames of the wire: a 4-byte little-endian length of what follows, a type
// byte, the payload (at most 65535 bytes). FrameReader assembles frames from the bytes of a
// stream and refuses a bad header before it keeps anything of the frame. The payload builders
// and parsers check every length against the bytes actually there. Pure code, no I/O; one
// reader belongs to one connection and one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelwu {

enum FrameType : uint8_t {
  kFrameOpen = 1,
  kFrameOpenResult = 2,
  kFrameMessage = 3,
  kFrameClose = 4,
  kFrameCapabilityQuery = 5,
  kFrameCapabilityAnswer = 6,
};

inline constexpr uint32_t kMaxPayload = 65535;
inline constexpr size_t kHeaderSize = 5;
inline constexpr uint16_t kProtocolVersion = 1;

struct Frame {
  uint8_t type = 0;
  std::vector<uint8_t> payload;
};

class FrameReader {
 public:
  enum Result { kFrame, kNeedMore, kBad };

  FrameReader() = default;
  ~FrameReader();  // wipes what the buffer held (an OPEN carries a password)
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Appends bytes received from the stream.
  void append(const uint8_t* data, size_t size);
  // Room for at least size more bytes at the end of what is kept; commit(n) keeps the first n
  // of them. For reading from the stream straight into the buffer.
  uint8_t* space(size_t size);
  void commit(size_t size);
  // Takes the next whole frame. kBad: the stream broke the frame rules (it is then unusable).
  Result next(Frame* frame);
  // Bytes kept that belong to no frame taken yet.
  size_t pending() const { return end_ - start_; }

 private:
  // buffer_ is always as large as its capacity; the bytes kept are [start_, end_). Every byte
  // that leaves the buffer (taken, moved down, or left behind by a larger buffer) is wiped.
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool bad_ = false;
};

// Overwrites bytes that held a secret, so that they are not left in freed memory, and empties
// the vector.
void wipe(std::vector<uint8_t>& bytes);

// Wipes the vector when the scope ends, whichever way it ends.
struct WipeOnExit {
  std::vector<uint8_t>& bytes;
  ~WipeOnExit() { wipe(bytes); }
};

// The bytes of one frame. The payload must be at most kMaxPayload bytes (checked by callers).
std::vector<uint8_t> buildFrame(uint8_t type, const uint8_t* payload, size_t size);

struct OpenRequest {
  uint16_t version = kProtocolVersion;
  int32_t hFU = 0;
  std::string user;
  std::string password;
  ~OpenRequest();  // wipes the password
};

struct OpenResult {
  uint32_t result = 0;
  int32_t hFU = 0;
};

struct CapabilityAnswer {
  int32_t hFU = 0;
  std::string name;
  std::string product;
  std::vector<uint8_t> fudr;
};

// Builders return false when a field does not fit its length byte or the payload limit.
bool buildOpen(const OpenRequest& request, std::vector<uint8_t>* frame);
std::vector<uint8_t> buildOpenResult(const OpenResult& result);
std::vector<uint8_t> buildCapabilityQuery();
bool buildCapabilityAnswer(const CapabilityAnswer& answer, std::vector<uint8_t>* frame);

// Parsers take the payload and return false unless it has exactly the size its fields give.
bool parseOpen(const std::vector<uint8_t>& payload, OpenRequest* request);
bool parseOpenResult(const std::vector<uint8_t>& payload, OpenResult* result);
bool parseCapabilityQuery(const std::vector<uint8_t>& payload, uint16_t* version);
bool parseCapabilityAnswer(const std::vector<uint8_t>& payload, CapabilityAnswer* answer);

// The longest name a capability answer carries (its field is 64 bytes with the terminator).
inline constexpr size_t kMaxNameBytes = 63;

}  // namespace qelwu
