// qelwureg.cpp - settings and peers in the registry.
#include "qelwureg.h"

#include <cstdlib>

#include "qelreg.h"
#include "qelresutf8.h"
#include "qelwuwire.h"
#include "qelwuimpl.h"
#include "qelwusock.h"

namespace qelwu {
namespace {

// Reads and writes the layer's registry values and turns what it finds there into checked
// settings. Reads go back to the registry on each call, with no cache and no lock here, so a
// changed value is seen by the next caller. A peer is a subkey named address:port with a Host
// value. Adding, removing and listing all pass the address through parseIpv4 and formatIpv4, so
// that one peer has one spelling.
const std::string kPeersKey = qelreg::joinKey(kSlmKey, "Peers");

std::string peerName(const std::string& address, uint16_t port) {
  return address + ":" + std::to_string(port);
}

// "a.b.c.d:port" back into its parts; false for anything else.
bool splitPeerName(const std::string& name, std::string* address, uint16_t* port) {
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos || colon + 1 >= name.size() || name.size() - colon > 6)
    return false;
  uint32_t value = 0;
  for (size_t i = colon + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  uint32_t netOrder = 0;
  // The outputs are written only after this last test, so a refused name leaves them unchanged.
  if (value == 0 || value > 65535 || !parseIpv4(name.substr(0, colon), &netOrder)) return false;
  *address = formatIpv4(netOrder);
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

Settings readSettings(uint16_t fallbackPort) {
  auto& reg = qelreg::Registry::machine();
  Settings s;
  s.bind = kDefaultBind;
  std::string bind;
  if (reg.getString(kSlmKey, "Bind", &bind) == qelreg::kOk) {
    uint32_t netOrder = 0;
    if (parseIpv4(bind, &netOrder))
      s.bind = formatIpv4(netOrder);
    else
      QELWU_TRACE(1, "Bind value [%s] is not an IPv4 address, using %s", bind.c_str(),
                  kDefaultBind);
  }
  // The caller's port stands in for the default first, then a registry Port up to 65535 replaces
  // it. With fallback 5000 and a Port of 70000 the result is 5000.
  s.port = fallbackPort != 0 ? fallbackPort : kDefaultPort;
  uint32_t port = 0;
  if (reg.getDword(kSlmKey, "Port", &port) == qelreg::kOk) {
    if (port <= 65535)
      s.port = static_cast<uint16_t>(port);  // 0: any free port (tests)
    else
      QELWU_TRACE(1, "Port value [%u] out of range, using %u", port, s.port);
  }
  s.allowAnonymous = readAllowAnonymous();
  return s;
}

// Only the exact value 1 allows anonymous sessions. A missing or unreadable value, 0 and 2 all
// give false, so a registry failure never opens the unit.
bool readAllowAnonymous() {
  uint32_t value = 0;
  if (qelreg::Registry::machine().getDword(kSlmKey, "AllowAnonymous", &value) != qelreg::kOk)
    return false;
  return value == 1;
}

namespace {

// The values of Limits, their defaults and the range a value must be in to be used.
struct LimitValue {
  const char* name;
  // A pointer to member lets the one loop in readLimits fill every field from the table.
  int Limits::*field;
  uint32_t defaultValue;
  // Both bounds are inclusive. The largest max, 86400000, fits an int, so the cast in readLimits
  // loses nothing.
  uint32_t min, max;
};
constexpr LimitValue kLimitValues[] = {
    // A client sends its first frame at once; a few seconds cover a slow network.
    {"FirstFrameMs", &Limits::firstFrameMs, 3000, 100, 60000},
    // Doubled after each further failure: 0.5 s, 1 s, 2 s, ... up to the longest wait.
    {"LoginDelayMs", &Limits::loginDelayMs, 500, 1, 60000},
    // Long enough to make guessing slow, short enough for a client's time-out (30 s).
    {"LoginDelayMaxMs", &Limits::loginDelayMaxMs, 8000, 1, 60000},
    {"LoginForgetMs", &Limits::loginForgetMs, 60000, 1, 86400000},
};

}  // namespace

Limits readLimits() {
  auto& reg = qelreg::Registry::machine();
  Limits limits;
  for (const LimitValue& v : kLimitValues) {
    uint32_t value = v.defaultValue;
    if (reg.getDword(kSlmKey, v.name, &value) == qelreg::kOk && (value < v.min || value > v.max)) {
      QELWU_TRACE(1, "%s value [%u] out of range, using %u", v.name, value, v.defaultValue);
      value = v.defaultValue;
    }
    limits.*v.field = static_cast<int>(value);
  }
  // Each value was checked alone, so the pair can still contradict itself. LoginDelayMs 10000 with
  // the default longest wait of 8000 raises the longest wait to 10000.
  if (limits.loginDelayMaxMs < limits.loginDelayMs) limits.loginDelayMaxMs = limits.loginDelayMs;
  return limits;
}

int addPeer(const std::string& address, uint16_t port, const std::string& host) {
  uint32_t netOrder = 0;
  // An empty host is accepted. A zero byte is refused because readers that take the host as a C
  // text would stop there.
  if (port == 0 || !parseIpv4(address, &netOrder) || host.size() > 255 ||
      host.find('\0') != std::string::npos)
    return QELWU_RC_INVALID_ARG;
  const std::string key = qelreg::joinKey(kPeersKey, peerName(formatIpv4(netOrder), port));
  return qelreg::Registry::machine().setString(key, "Host", host) == qelreg::kOk ? QELWU_RC_OK
                                                                                 : QELWU_RC_IO;
}

int removePeer(const std::string& address, uint16_t port) {
  uint32_t netOrder = 0;
  if (port == 0 || !parseIpv4(address, &netOrder)) return QELWU_RC_INVALID_ARG;
  const std::string key = qelreg::joinKey(kPeersKey, peerName(formatIpv4(netOrder), port));
  const int rc = qelreg::Registry::machine().deleteTree(key);
  // An absent peer gets its own code, so that a caller can tell it from a registry failure.
  if (rc == qelreg::kNotFound) return QELWU_RC_BAD_HANDLE;
  return rc == qelreg::kOk ? QELWU_RC_OK : QELWU_RC_IO;
}

int listPeers(std::vector<Peer>* peers) {
  peers->clear();
  auto& reg = qelreg::Registry::machine();
  std::vector<std::string> names;
  const int rc = reg.subkeys(kPeersKey, &names);
  // No Peers key means that no peer is stored, which is an empty list and not an error.
  if (rc == qelreg::kNotFound) return QELWU_RC_OK;
  if (rc != qelreg::kOk) return QELWU_RC_IO;
  for (const auto& name : names) {
    Peer p;
    if (!splitPeerName(name, &p.address, &p.port)) {
      QELWU_TRACE(1, "Peers entry [%s] is not address:port, ignored", name.c_str());
      continue;
    }
    // A peer without a readable Host is still listed, with an empty host, because its address and
    // port come from the key's name.
    if (reg.getString(qelreg::joinKey(kPeersKey, name), "Host", &p.host) != qelreg::kOk)
      p.host.clear();
    peers->push_back(std::move(p));
  }
  return QELWU_RC_OK;
}

// The address is compared as text, so it must have the form that formatIpv4 produces. If the
// registry cannot be read, no peer is known.
bool isKnownPeer(const std::string& address, uint16_t port) {
  std::vector<Peer> peers;
  if (listPeers(&peers) != QELWU_RC_OK) return false;
  for (const auto& p : peers)
    if (p.address == address && p.port == port) return true;
  return false;
}

std::string unitName() {
  std::string name;
  if (qelreg::Registry::machine().getString(kDocManagerKey, "FUName", &name) != qelreg::kOk ||
      name.empty())
    return kDefaultUnitName;
  return std::string(qelres::cutUtf8(name, kMaxNameBytes));
}

}  // namespace qelwu
