// qelwureg.h - the layer's values under the Salutation Manager key: where to listen, whether
// anonymous sessions are allowed from other machines, the directory of known peers, and the
// unit's name for capability answers. Registry values are outside input: a value of the wrong
// type or out of range is traced and its default used. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelwu {

struct Settings {
  std::string bind;  // dotted IPv4
  uint16_t port = 0;
  bool allowAnonymous = false;
};

// fallbackPort: the port when the registry has no usable Port value (0: the default 11010).
Settings readSettings(uint16_t fallbackPort);
bool readAllowAnonymous();

// The time limits of opening a session, read once when the unit is initialised.
struct Limits {
  int firstFrameMs = 0;     // a connection's first frame must come within this
  int loginDelayMs = 0;     // the wait after an address's first failed login
  int loginDelayMaxMs = 0;  // the longest wait, however many failures
  int loginForgetMs = 0;    // an address's failures are forgotten after this without one
};
Limits readLimits();

struct Peer {
  std::string address;  // dotted IPv4
  uint16_t port = 0;
  std::string host;
};

int addPeer(const std::string& address, uint16_t port, const std::string& host);
int removePeer(const std::string& address, uint16_t port);
int listPeers(std::vector<Peer>* peers);
bool isKnownPeer(const std::string& address, uint16_t port);

// FUName of the document manager's key, cut to 63 bytes, or "Varnok".
std::string unitName();

}  // namespace qelwu
