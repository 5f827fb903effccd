// qelwusock.cpp - socket helpers over POSIX sockets and poll().
#include "qelwusock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "qelwuimpl.h"

namespace qelwu {
namespace {

// Turns a deadline into a poll() timeout: a negative deadline gives -1 (wait without limit), a
// passed one 0. The cap of 1000000 ms keeps the value inside int; writeAll and readFrame loop and
// compute the rest again, so a capped wait does not end them early. With 1200 ms left it returns
// 1200.
int remainingMs(int64_t deadlineMs) {
  if (deadlineMs < 0) return -1;
  const int64_t left = deadlineMs - nowMs();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

}  // namespace

// The steady clock does not jump when the system time is set, so deadlines built on it stay right.
// The timers compare against this same scale.
int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Non-blocking, so that signal() on a full counter and clear() on an empty one return at once. If
// eventfd fails, fd_ is negative, valid() is false and both calls do nothing.
WakeFd::WakeFd() { fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

WakeFd::~WakeFd() {
  if (fd_ >= 0) close(fd_);
}

void WakeFd::signal() {
  const uint64_t one = 1;
  if (fd_ >= 0) {
    ssize_t r = write(fd_, &one, sizeof one);
    (void)r;  // a full counter is still readable, which is all that matters
  }
}

void WakeFd::clear() {
  uint64_t value;
  if (fd_ >= 0) {
    // One read takes the whole counter: after three signals it returns 3 and leaves 0, so signals
    // add up to a single wake-up.
    ssize_t r = read(fd_, &value, sizeof value);
    (void)r;
  }
}

// Sends first and polls only when the socket has no room. The deadline covers the whole call, not
// each wait. On kIoError, which a timeout gives too, part of the data may already be sent, so the
// stream may have stopped inside a frame.
int writeAll(int fd, const uint8_t* data, size_t size, int timeoutMs) {
  const int64_t deadline = nowMs() + timeoutMs;
  size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL makes a connection closed by the other side an EPIPE error here instead of a
    // SIGPIPE that would end the process.
    const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int wait = remainingMs(deadline);
      if (wait == 0) return kIoError;
      pollfd p{fd, POLLOUT, 0};
      const int r = poll(&p, 1, wait);
      if (r < 0 && errno != EINTR) return kIoError;
      // POLLHUP is not tested: the next send reports that case itself.
      if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return kIoError;
      continue;
    }
    return kIoError;
  }
  return kIoOk;
}

int receiveAvailable(int fd, FrameReader& reader) {
  // Received straight into the reader, so that no other buffer keeps a copy of what came (an
  // OPEN carries a password).
  constexpr size_t kChunk = 16384;
  // At most 8 rounds of 16384 bytes, 131072 in all, so a fast sender cannot hold the caller here;
  // the rest waits in the socket for the next call.
  for (int round = 0; round < 8; ++round) {
    const ssize_t n = recv(fd, reader.space(kChunk), kChunk, 0);
    if (n > 0) {
      reader.commit(static_cast<size_t>(n));
      // A short read means the socket was drained for now. An end of stream right behind it is
      // seen by the next call.
      if (static_cast<size_t>(n) < kChunk) return kIoOk;
      continue;
    }
    if (n == 0) return kIoEof;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kIoOk;
    return kIoError;
  }
  return kIoOk;
}

// Frames already held by the reader are returned before the deadline or the descriptors are looked
// at, so a buffered frame is delivered even after the deadline. Only when the reader needs more
// does the loop wait, receive and try again.
int readFrame(int fd, FrameReader& reader, Frame* frame, int64_t deadlineMs, int wakeFd) {
  for (;;) {
    switch (reader.next(frame)) {
      case FrameReader::kFrame:
        return kIoOk;
      case FrameReader::kBad:
        return kIoError;
      case FrameReader::kNeedMore:
        break;
    }
    const int wait = remainingMs(deadlineMs);
    if (wait == 0) return kIoTimeout;
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // Without a wake descriptor only the first entry is passed to poll.
    const int r = poll(p, wakeFd >= 0 ? 2 : 1, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return kIoError;
    }
    if (r == 0) continue;  // the deadline is checked above
    // The wake-up goes before socket data, which stays queued for the next call. The descriptor is
    // not cleared here; until someone clears it, each further wait ends with kIoWoken at once.
    if (wakeFd >= 0 && (p[1].revents & POLLIN)) return kIoWoken;
    // A hang-up or error is also sent through recv, which still delivers queued bytes before it
    // reports the end or the error.
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const int got = receiveAvailable(fd, reader);
      if (got == kIoEof) {
        // What came before the end may still hold a whole frame.
        if (reader.next(frame) == FrameReader::kFrame) return kIoOk;
        return kIoEof;
      }
      if (got != kIoOk) return kIoError;
    } else if (p[0].revents & POLLNVAL) {
      return kIoError;
    }
  }
}

namespace {

// The IPv4 address of host (a name or dotted IPv4) with port.
bool resolve(const std::string& host, uint16_t port, sockaddr_in* sa) {
  *sa = sockaddr_in{};
  sa->sin_family = AF_INET;
  sa->sin_port = htons(port);
  uint32_t address = 0;
  // Dotted addresses are taken as they are, without a name lookup.
  if (parseIpv4(host, &address)) {
    sa->sin_addr.s_addr = address;
    return true;
  }
  addrinfo hints{};
  // Asking for AF_INET only is what makes the cast of ai_addr to sockaddr_in below valid. The
  // first address found is used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  sa->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// Connects the socket s within timeoutMs; closes it on failure.
int connectSocket(int s, const sockaddr_in& sa, int timeoutMs, int* fd, int* err) {
  int one = 1;
  // Small frames go out at once instead of being held back to be joined with later ones. The
  // result is ignored, as the connection works without it.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // On a non-blocking socket EINPROGRESS is the normal start of a connect; any other error is
    // final.
    if (errno != EINPROGRESS) {
      *err = errno;
      close(s);
      return kIoError;
    }
    pollfd p{s, POLLOUT, 0};
    int r;
    do {
      r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      close(s);
      *err = ETIMEDOUT;
      return kIoTimeout;
    }
    int soerr = 0;
    socklen_t len = sizeof soerr;
    // A writable socket only says that the attempt has ended. SO_ERROR tells how: a refused
    // connection polls as ready and gives ECONNREFUSED here.
    if (r < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) {
      *err = soerr != 0 ? soerr : errno;
      close(s);
      return kIoError;
    }
  }
  *fd = s;
  return kIoOk;
}

}  // namespace

// On kIoOk the caller owns *fd; on any other result *fd stays -1 and nothing is left open.
int connectTcp(const std::string& host, uint16_t port, int timeoutMs, int* fd, int* err) {
  *fd = -1;
  *err = 0;
  sockaddr_in sa;
  if (!resolve(host, port, &sa)) {
    *err = EHOSTUNREACH;
    return kIoError;
  }
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    *err = errno;
    return kIoError;
  }
  return connectSocket(s, sa, timeoutMs, fd, err);
}

int connectTcpFrom(const std::string& source, const std::string& host, uint16_t port,
                   int timeoutMs, const std::function<void(uint16_t)>& bound, int* fd,
                   int* err) {
  *fd = -1;
  *err = 0;
  sockaddr_in sa, from{};
  from.sin_family = AF_INET;
  // The source must be a dotted address, while host may be a name. The source port stays 0, which
  // lets the system pick one at bind.
  if (!resolve(host, port, &sa) || !parseIpv4(source, &from.sin_addr.s_addr)) {
    *err = EHOSTUNREACH;
    return kIoError;
  }
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    *err = errno;
    return kIoError;
  }
  socklen_t len = sizeof from;
  if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&from), &len) != 0) {
    *err = errno;
    close(s);
    return kIoError;
  }
  // Must come before the connect: the other side may accept the connection before connectSocket
  // returns. The port is reported even if the connect then fails.
  bound(ntohs(from.sin_port));
  return connectSocket(s, sa, timeoutMs, fd, err);
}

int listenBacklog() {
  // The kernel cuts a larger backlog to net.core.somaxconn; asking for that limit itself gives
  // the longest queue the system allows.
  int value = SOMAXCONN;
  // If the file cannot be opened or holds no positive number, SOMAXCONN stays the answer.
  if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "re")) {
    int read = 0;
    if (std::fscanf(f, "%d", &read) == 1 && read > 0) value = read;
    std::fclose(f);
  }
  return value;
}

void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    QELWU_TRACE(1, "descriptor limit stays %llu, errno[%d]",
                static_cast<unsigned long long>(before), errno);
}

int listenTcp(const std::string& address, uint16_t port, int* fd, uint16_t* boundPort) {
  *fd = -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (!parseIpv4(address, &sa.sin_addr.s_addr)) return kIoError;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return kIoError;
  int one = 1;
  // Lets a restarted unit bind its port while connections of the earlier run are still in
  // TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(s, listenBacklog()) != 0) {
    close(s);
    return kIoError;
  }
  socklen_t len = sizeof sa;
  // Reads the address back because port 0 is replaced by the port the system chose.
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  if (boundPort) *boundPort = ntohs(sa.sin_port);
  *fd = s;
  return kIoOk;
}

bool peerAddress(int fd, std::string* address, uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
    return false;
  *address = formatIpv4(sa.sin_addr.s_addr);
  *port = ntohs(sa.sin_port);
  return true;
}

bool parseIpv4(const std::string& dotted, uint32_t* netOrder) {
  in_addr a{};
  // inet_pton takes only the full form of four decimal parts, so "10.1" or a host name gives false
  // and leaves *netOrder untouched.
  if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) return false;
  *netOrder = a.s_addr;
  return true;
}

std::string formatIpv4(uint32_t netOrder) {
  in_addr a{};
  a.s_addr = netOrder;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool isLoopbackAddress(const std::string& dotted) {
  uint32_t a = 0;
  return parseIpv4(dotted, &a) && (ntohl(a) >> 24) == 127;
}

// Closing with unread input can make TCP reset the connection and lose the last data sent, so
// input is drained first. With lingerMs 0 nothing is drained and the close follows the shutdown
// directly.
void closeGracefully(int fd, int lingerMs) {
  if (fd < 0) return;
  shutdown(fd, SHUT_WR);
  const int64_t deadline = nowMs() + lingerMs;
  uint8_t sink[4096];
  for (;;) {
    const int wait = remainingMs(deadline);
    if (wait == 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = recv(fd, sink, sizeof sink, 0);
    if (n == 0) break;
    if (n < 0 && errno != EINTR && errno != EAGAIN) break;
  }
  close(fd);
}

}  // namespace qelwu
