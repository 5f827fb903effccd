// qelwutestnet.h - a raw socket peer for the session layer's tests. It writes and reads the
// frames byte by byte as the README lays them out, without the layer's own frame code, so the
// tests also check the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelwutest {

enum : uint8_t { kOpen = 1, kOpenResult = 2, kMessage = 3, kClose = 4, kQuery = 5, kAnswer = 6 };

struct RawFrame {
  uint8_t type = 0;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> frameBytes(uint8_t type, const std::vector<uint8_t>& payload);
std::vector<uint8_t> openPayload(int32_t hFU, const std::string& user, const std::string& pw);
std::vector<uint8_t> bytesOf(const std::string& text);
uint32_t u32At(const std::vector<uint8_t>& p, size_t at);

class RawPeer {
 public:
  RawPeer() = default;
  explicit RawPeer(int fd) : fd_(fd) {}
  ~RawPeer();
  RawPeer(RawPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // Connects to address:port, from the local address `from` when given (any 127.x.y.z works
  // on loopback, so tests can play many client machines).
  bool connect(uint16_t port, const char* address = "127.0.0.1", const char* from = nullptr);
  bool sendRaw(const std::vector<uint8_t>& bytes);
  bool sendFrame(uint8_t type, const std::vector<uint8_t>& payload) {
    return sendRaw(frameBytes(type, payload));
  }
  // false on end of stream, time-out or a malformed header.
  bool readFrame(RawFrame* frame, int timeoutMs = 5000);
  // true when the other side ends the stream (after any frames) within timeoutMs.
  bool waitEnd(int timeoutMs = 5000);
  // OPEN then OPEN_RESULT; returns the result code, or -1 when no answer came.
  int open(int32_t hFU, const std::string& user = "", const std::string& pw = "",
           int32_t* unitHFU = nullptr);
  void shutdownWrite();
  int fd() const { return fd_; }

 private:
  bool readExact(uint8_t* out, size_t size, int timeoutMs);
  int fd_ = -1;
};

// The first IPv4 address of this machine outside 127.0.0.0/8, or "" when it has none.
std::string nonLoopbackAddress();

// A listening socket on 127.0.0.1 with a free port.
class RawListener {
 public:
  RawListener();
  ~RawListener();
  uint16_t port() const { return port_; }
  // Waits for one connection; an invalid peer (fd -1) on time-out.
  RawPeer accept(int timeoutMs = 5000);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace qelwutest
