// qelwutestnet.cpp - the raw socket peer of the tests.
#include "qelwutestnet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qelwutest {

// Plays the far side of a connection over plain sockets, so that tests can send exact bytes,
// malformed ones included. A frame is a four-byte little-endian length, a type byte and the
// payload, and the length counts the type byte too: a payload of 3 bytes gives length 4.
// Connections are made by RawPeer or accepted by RawListener; each object closes its descriptor
// when destroyed. Failures and time-outs come back as return values, so the caller has to check
// them.
std::vector<uint8_t> frameBytes(uint8_t type, const std::vector<uint8_t>& payload) {
  const uint32_t length = static_cast<uint32_t>(payload.size() + 1);
  std::vector<uint8_t> out = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 24), type};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Two fixed bytes, the handle in little-endian order, then user and password, each behind a
// one-byte length. For handle 5, user "al" and password "x" the result is 1 0, 5 0 0 0, 2 a l, 1
// x. Names must stay within 255 bytes, or the length byte no longer matches the text.
std::vector<uint8_t> openPayload(int32_t hFU, const std::string& user, const std::string& pw) {
  const uint32_t h = static_cast<uint32_t>(hFU);
  std::vector<uint8_t> p = {1,
                            0,
                            static_cast<uint8_t>(h),
                            static_cast<uint8_t>(h >> 8),
                            static_cast<uint8_t>(h >> 16),
                            static_cast<uint8_t>(h >> 24)};
  p.push_back(static_cast<uint8_t>(user.size()));
  p.insert(p.end(), user.begin(), user.end());
  p.push_back(static_cast<uint8_t>(pw.size()));
  p.insert(p.end(), pw.begin(), pw.end());
  return p;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The caller must make sure that four bytes exist from this position on. Each byte is widened
// before the shift, so a high top byte does not run into the sign of an int.
uint32_t u32At(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
         (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

RawPeer::~RawPeer() {
  if (fd_ >= 0) close(fd_);
}

// With from set, the socket is first bound to that local address with port 0, so the system picks
// the port. After a failure the descriptor stays in fd_ for the destructor to close.
bool RawPeer::connect(uint16_t port, const char* address, const char* from) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (fd_ < 0 || inet_pton(AF_INET, address, &sa.sin_addr) != 1) return false;
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      return false;
  }
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool RawPeer::sendRaw(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the data, so the loop goes on from what is done. MSG_NOSIGNAL
    // turns a connection closed by the other side into an error return instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool RawPeer::readExact(uint8_t* out, size_t size, int timeoutMs) {
  using clock = std::chrono::steady_clock;
  // One deadline covers the whole read, so data trickling in byte by byte cannot stretch the wait.
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = recv(fd_, out + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool RawPeer::readFrame(RawFrame* frame, int timeoutMs) {
  uint8_t header[5];
  if (!readExact(header, 5, timeoutMs)) return false;
  const uint32_t length = static_cast<uint32_t>(header[0]) | (header[1] << 8) | (header[2] << 16) |
                          (static_cast<uint32_t>(header[3]) << 24);
  // Checked before the payload is allocated. The limit is the type byte plus 65535 payload bytes;
  // 0 is invalid because the type byte is always counted.
  if (length == 0 || length > 65536) return false;
  frame->type = header[4];
  frame->payload.assign(length - 1, 0);
  // Length 1 is a frame without payload, with nothing more to read. Otherwise the payload gets a
  // fresh time limit, so a frame can take up to twice timeoutMs.
  return length == 1 || readExact(frame->payload.data(), length - 1, timeoutMs);
}

// Reads and discards whatever still arrives until the connection ends. A reset counts as an end as
// well as an orderly close; other errors and the time-out give false.
bool RawPeer::waitEnd(int timeoutMs) {
  uint8_t sink[4096];
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = recv(fd_, sink, sizeof sink, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

// The answer holds two four-byte numbers: the result, which is returned, and the unit's handle,
// stored if asked for. -1 means that no proper answer came.
int RawPeer::open(int32_t hFU, const std::string& user, const std::string& pw, int32_t* unitHFU) {
  if (!sendFrame(kOpen, openPayload(hFU, user, pw))) return -1;
  RawFrame answer;
  if (!readFrame(&answer) || answer.type != kOpenResult || answer.payload.size() != 8) return -1;
  if (unitHFU) *unitHFU = static_cast<int32_t>(u32At(answer.payload, 4));
  return static_cast<int>(u32At(answer.payload, 0));
}

// Ends only the sending direction, so the peer can still read what the other side sends, as
// waitEnd does.
void RawPeer::shutdownWrite() { shutdown(fd_, SHUT_WR); }

std::string nonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* sa = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    // Skips the whole 127.x.x.x range, not just 127.0.0.1. With no other IPv4 address the result
    // stays empty.
    if ((ntohl(sa->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text);
    found = text;
  }
  freeifaddrs(list);
  return found;
}

RawListener::RawListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system chooses a free one, and getsockname is needed to learn
  // which. port_ is set only if all three steps succeed.
  socklen_t len = sizeof sa;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd_, 8) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port_ = ntohs(sa.sin_port);
}

RawListener::~RawListener() {
  if (fd_ >= 0) close(fd_);
}

// The returned peer owns the accepted connection and closes it; the listener keeps its own
// descriptor and can accept again.
RawPeer RawListener::accept(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return RawPeer();
  return RawPeer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace qelwutest
