// qelwusock.h - the socket calls of the session layer: TCP connect and listen over IPv4,
// writing a frame whole within a time limit, reading frames with a deadline and a wake-up
// descriptor, the orderly end of a connection, and an eventfd to wake a waiting thread.
// Descriptors are non-blocking; every wait goes through poll().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "qelwuwire.h"

namespace qelwu {

enum IoResult { kIoOk = 0, kIoEof, kIoTimeout, kIoError, kIoWoken };

int64_t nowMs();  // a steady clock in milliseconds

// Wake-up descriptor (eventfd): signal() from any thread makes it readable until clear().
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void signal();
  void clear();

 private:
  int fd_ = -1;
};

// Writes every byte, waiting for room at most timeoutMs in all. kIoOk or kIoError.
int writeAll(int fd, const uint8_t* data, size_t size, int timeoutMs);
// Appends what can be received now to the reader: kIoOk (something came, or nothing yet on a
// non-blocking descriptor), kIoEof (the other side closed its write side) or kIoError.
int receiveAvailable(int fd, FrameReader& reader);
// Waits for the next whole frame until deadlineMs (nowMs() scale; negative: no limit). A frame
// that breaks the rules gives kIoError. wakeFd (or -1) ends the wait with kIoWoken.
int readFrame(int fd, FrameReader& reader, Frame* frame, int64_t deadlineMs, int wakeFd);

// Resolves host (a name or dotted IPv4) and connects within timeoutMs. *err gets errno on a
// failure. kIoOk, kIoTimeout or kIoError.
int connectTcp(const std::string& host, uint16_t port, int timeoutMs, int* fd, int* err);
// As connectTcp, from the address source (the system picks the port): bound(port) is called
// with the local port before the connection is made, so that the other side can be told which
// connection is this one.
int connectTcpFrom(const std::string& source, const std::string& host, uint16_t port,
                   int timeoutMs, const std::function<void(uint16_t)>& bound, int* fd, int* err);
// A listening socket on address:port (port 0: any free one; *boundPort gets the port), with the
// longest accept queue the system allows.
int listenTcp(const std::string& address, uint16_t port, int* fd, uint16_t* boundPort);
// The longest accept queue the system allows (net.core.somaxconn).
int listenBacklog();
// Raises the process's soft limit of open descriptors to its hard limit (a unit at its session
// limit needs several descriptors per session).
void raiseDescriptorLimit();
// The dotted address and the port of a connected socket's other side.
bool peerAddress(int fd, std::string* address, uint16_t* port);

bool parseIpv4(const std::string& dotted, uint32_t* netOrder);
std::string formatIpv4(uint32_t netOrder);
bool isLoopbackAddress(const std::string& dotted);

// Ends a connection in order: shuts the write side, reads and drops what still comes until the
// other side closes or lingerMs passed, then closes the descriptor.
void closeGracefully(int fd, int lingerMs);

}  // namespace qelwu
