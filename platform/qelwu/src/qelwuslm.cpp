// qelwuslm.cpp - the exports for SLMIDs, the peer directory and the local endpoint.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "qelwuimpl.h"
#include "qelwureg.h"
#include "qelwusock.h"
#include "qelwuunit.h"

namespace {

// Converts between C callers' fixed buffers and the layer's own types. An SLMID packs an endpoint
// into 16 bytes: a leading 1, the address, the port and zeros, with all zeros for the local unit.
// The peer exports check their pointers and pass the work to the registry functions. Texts are cut
// to fit and always terminated, so size must be at least 1.
void copyText(char* out, size_t size, const std::string& text) {
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

extern "C" {

QELWU_API int qelwucMakeSLMID(const char* address, uint16_t port, QelwSLMID* slmid) {
  if (slmid == nullptr) return QELWU_RC_INVALID_ARG;
  // Cleared before any check, so an invalid argument leaves zeros behind and the return code alone
  // tells it from a local SLMID.
  std::memset(slmid->bytes, 0, sizeof slmid->bytes);
  if (address == nullptr || address[0] == '\0') return QELWU_RC_OK;
  uint32_t netOrder = 0;
  if (port == 0 || !qelwu::parseIpv4(address, &netOrder)) return QELWU_RC_INVALID_ARG;
  slmid->bytes[0] = 1;
  std::memcpy(slmid->bytes + 1, &netOrder, 4);  // network order is address order
  slmid->bytes[5] = static_cast<uint8_t>(port >> 8);
  slmid->bytes[6] = static_cast<uint8_t>(port);
  return QELWU_RC_OK;
}

// address and port may be null when the caller does not want them. The 16 bytes of address hold
// the longest dotted form, 15 characters, and its terminator.
QELWU_API int qelwucParseSLMID(const QelwSLMID* slmid, int* isLocal, char address[16],
                               uint16_t* port) {
  if (slmid == nullptr || isLocal == nullptr) return QELWU_RC_INVALID_ARG;
  const uint8_t* b = slmid->bytes;
  bool allZero = true;
  for (int i = 0; i < 16; ++i) allZero = allZero && b[i] == 0;
  if (allZero) {
    *isLocal = 1;
    if (address) address[0] = '\0';
    if (port) *port = 0;
    return QELWU_RC_OK;
  }
  bool tailZero = true;
  for (int i = 7; i < 16; ++i) tailZero = tailZero && b[i] == 0;
  const uint16_t p = static_cast<uint16_t>((b[5] << 8) | b[6]);
  // Accepts just what qelwucMakeSLMID can produce, so one endpoint has one SLMID and SLMIDs can be
  // compared byte by byte.
  if (b[0] != 1 || !tailZero || p == 0) return QELWUC_DETAIL_BAD_SLMID;
  uint32_t netOrder;
  std::memcpy(&netOrder, b + 1, 4);
  *isLocal = 0;
  if (address) copyText(address, 16, qelwu::formatIpv4(netOrder));
  if (port) *port = p;
  return QELWU_RC_OK;
}

QELWU_API int qelwucLocalEndpoint(char address[16], uint16_t* port) {
  return qelwu::guarded("qelwucLocalEndpoint", [&]() -> int {
    if (address == nullptr || port == nullptr) return QELWU_RC_INVALID_ARG;
    std::string a;
    uint16_t p = 0;
    if (!qelwu::Unit::get().localEndpoint(&a, &p)) {
      // When the unit reports no endpoint, the answer is the one the registry settings describe.
      const qelwu::Settings s = qelwu::readSettings(0);
      a = s.bind == "0.0.0.0" ? std::string("127.0.0.1") : s.bind;
      p = s.port;
    }
    copyText(address, 16, a);
    *port = p;
    return QELWU_RC_OK;
  });
}

QELWU_API int qelwucPeerAdd(const char* address, uint16_t port, const char* host) {
  QELWU_TRACE(2, "qelwucPeerAdd");
  return qelwu::guarded("qelwucPeerAdd", [&]() -> int {
    if (address == nullptr) return QELWU_RC_INVALID_ARG;
    // A null host is stored as an empty one.
    return qelwu::addPeer(address, port, host != nullptr ? host : "");
  });
}

QELWU_API int qelwucPeerRemove(const char* address, uint16_t port) {
  QELWU_TRACE(2, "qelwucPeerRemove");
  return qelwu::guarded("qelwucPeerRemove", [&]() -> int {
    if (address == nullptr) return QELWU_RC_INVALID_ARG;
    return qelwu::removePeer(address, port);
  });
}

QELWU_API int qelwucPeerList(QelwucPeer** peers, uint32_t* count) {
  return qelwu::guarded("qelwucPeerList", [&]() -> int {
    if (peers == nullptr || count == nullptr) return QELWU_RC_INVALID_ARG;
    *peers = nullptr;
    *count = 0;
    std::vector<qelwu::Peer> found;
    const int rc = qelwu::listPeers(&found);
    // No peers is a success with a null list and count 0, so the caller must look at count before
    // reading the list.
    if (rc != QELWU_RC_OK || found.empty()) return rc;
    // One block holds all entries, texts included, so a single qelwucFreeBuffer releases the list.
    // The outputs are set only once it is filled.
    auto* out = static_cast<QelwucPeer*>(std::calloc(found.size(), sizeof(QelwucPeer)));
    if (out == nullptr) return QELWU_RC_NO_MEMORY;
    for (size_t i = 0; i < found.size(); ++i) {
      copyText(out[i].address, sizeof out[i].address, found[i].address);
      out[i].port = found[i].port;
      copyText(out[i].host, sizeof out[i].host, found[i].host);
    }
    *peers = out;
    *count = static_cast<uint32_t>(found.size());
    return QELWU_RC_OK;
  });
}

// Pairs with the calloc in qelwucPeerList; null is allowed, as for free.
QELWU_API void qelwucFreeBuffer(void* buffer) { std::free(buffer); }

}  // extern "C"
