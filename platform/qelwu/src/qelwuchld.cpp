// qelwuchld.cpp - child sessions: a session of this unit opens a client session to the local
// unit or to a known peer. The connection and the OPEN exchange happen in the call, so that its
// result tells the caller what to answer; the child's thread starts after the caller's current
// call of the session procedure. A child to the unit itself is announced to the acceptor by its
// local end, so that the limits on connections never refuse it.
#include <unistd.h>

#include "qelwuimpl.h"
#include "qelwureg.h"
#include "qelwuses.h"
#include "qelwusock.h"
#include "qelwuunit.h"

namespace qelwu {
namespace {

int refusal(uint32_t detail) {
  if (detail >= 1 && detail <= 6)
    return QELWU_RC_CREATE_CLIENT + kNackSlmBase + static_cast<int>(detail);
  return QELWU_RC_CREATE_CLIENT + kNackSlmBase + 7;  // an answer the manager does not define
}

}  // namespace

int Unit::createClient(QelwHSession session, const QelwSLMID* slmid, int32_t hFU, const char* user,
                       const char* password) {
  const int failed = QELWU_RC_CREATE_CLIENT + 3;
  std::shared_ptr<Session> parent = findSession(session);
  if (!parent || parent->role == Session::Role::kControl) return failed;
  if (slmid == nullptr) return QELWU_RC_CREATE_CLIENT + kNackBadSource;

  int isLocal = 0;
  char address[16] = {};
  uint16_t port = 0;
  if (qelwucParseSLMID(slmid, &isLocal, address, &port) != 0) {
    QELWU_TRACE(1, "qelwsCreateClient: malformed SLMID");
    return QELWU_RC_CREATE_CLIENT + kNackBadSource;
  }
  std::string ownAddress;
  uint16_t ownPort = 0;
  const bool published = localEndpoint(&ownAddress, &ownPort);
  std::string target;
  uint16_t targetPort = 0;
  bool toItself = false;
  if (isLocal || (published && ownAddress == address && ownPort == port)) {
    if (!published) return refusal(QELWUC_DETAIL_NOT_AVAILABLE);
    toItself = true;
    target = ownAddress;
    targetPort = ownPort;
  } else if (isKnownPeer(address, port)) {
    target = address;
    targetPort = port;
  } else {
    // Only known managers are reached: the user id and password go nowhere else.
    QELWU_TRACE(1, "qelwsCreateClient: %s:%u is not a known Salutation Manager", address, port);
    return QELWU_RC_CREATE_CLIENT + kNackBadSource;
  }

  OpenRequest request;
  request.hFU = hFU;
  request.user = user != nullptr ? user : "";
  request.password = password != nullptr ? password : "";
  std::vector<uint8_t> openFrame;
  WipeOnExit wipeOpen{openFrame};  // it carries the password
  if (!buildOpen(request, &openFrame)) return QELWU_RC_CREATE_CLIENT + kNackBadSource;

  int fd = -1, err = 0;
  std::pair<std::string, uint16_t> ownEnd;
  int connected;
  if (toItself) {
    // The acceptor learns the local end before the connection comes, so that the limits on
    // connections never refuse the unit's own child.
    connected = connectTcpFrom(
        ownAddress, target, targetPort, kChildOpenSeconds * 1000,
        [&](uint16_t localPort) {
          ownEnd = {ownAddress, localPort};
          qelsys::MutexLock lock(mu_);
          ownChildren_.insert(ownEnd);
        },
        &fd, &err);
  } else {
    connected = connectTcp(target, targetPort, kChildOpenSeconds * 1000, &fd, &err);
  }
  struct ForgetOwnEnd {
    Unit* unit;
    const std::pair<std::string, uint16_t>& end;
    ~ForgetOwnEnd() {
      if (end.second == 0) return;
      qelsys::MutexLock lock(unit->mu_);
      unit->ownChildren_.erase(end);  // the acceptor took it already, unless it never came
    }
  } forget{this, ownEnd};
  if (connected != kIoOk) {
    QELWU_TRACE(1, "qelwsCreateClient: cannot connect to %s:%u, errno[%d]", target.c_str(),
                targetPort, err);
    return refusal(QELWUC_DETAIL_NOT_AVAILABLE);
  }
  auto child = std::make_shared<Session>(Session::Role::kChild, fd, target, targetPort);
  if (!child->wakeValid()) return failed;
  Frame frame;
  OpenResult result;
  const bool sent =
      writeAll(fd, openFrame.data(), openFrame.size(), kChildOpenSeconds * 1000) == kIoOk;
  wipe(openFrame);
  if (!sent ||
      readFrame(fd, child->reader, &frame, nowMs() + kChildOpenSeconds * 1000, -1) != kIoOk ||
      frame.type != kFrameOpenResult || !parseOpenResult(frame.payload, &result)) {
    QELWU_TRACE(1, "qelwsCreateClient: no valid answer from %s:%u", target.c_str(), targetPort);
    return refusal(QELWUC_DETAIL_NOT_AVAILABLE);
  }
  if (result.result != 0) {
    QELWU_TRACE(1, "qelwsCreateClient: %s:%u refused the session, detail[%u]", target.c_str(),
                targetPort, result.result);
    return refusal(result.result);
  }
  child->user = request.user;
  const std::string name = target + ":" + std::to_string(targetPort);
  std::snprintf(child->record.sessionName, sizeof child->record.sessionName, "%s", name.c_str());
  {
    qelsys::MutexLock lock(mu_);
    if (!initialised_ || terminating_ || parent->ended) return failed;
    fillRecord(*child);
    child->record.parentInstance = parent->instance;
    parent->record.childInstance = child->instance;
    instances_[child->instance] = child;
    live_.push_back(child);
    ++liveCount_;
  }
  log("Child session opened: %s (parent %s)", child->record.sessionName,
      parent->record.sessionName);
  if (Session::current() == parent.get())
    parent->pendingChildren.push_back(child);
  else
    startThread(child);
  return QELWU_RC_OK;
}

}  // namespace qelwu
