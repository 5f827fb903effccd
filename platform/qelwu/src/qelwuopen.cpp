// qelwuopen.cpp - the decision on a session's OPEN frame.
#include "qelwuopen.h"

#include "qelwu.h"

namespace qelwu {

// The first failing test decides the detail, so the account check, which may wait, runs only after
// all the others have passed. A user name or a password alone counts as credentials; wrong ones
// are refused even from loopback.
uint32_t decideOpen(const OpenRequest& request, const OpenContext& context,
                    const AccountCheck& check) {
  if (request.version != kProtocolVersion) return QELWUC_DETAIL_PROTOCOL;
  if (!context.published) return QELWUC_DETAIL_NOT_AVAILABLE;
  if (context.full) return QELWUC_DETAIL_TOO_MANY;
  if (request.hFU != context.unitHFU) return QELWUC_DETAIL_BAD_HFU;
  const bool credentialsGiven = !request.user.empty() || !request.password.empty();
  if (credentialsGiven) return check(request.user, request.password) ? 0 : QELWUC_DETAIL_AUTH;
  if (context.loopback || context.allowAnonymous) return 0;
  return QELWUC_DETAIL_ANONYMOUS;
}

}  // namespace qelwu
