// qelwuopen.h - the decision on a session's OPEN frame: version, publication, session limit,
// hFU, then credentials. Given credentials are always checked; a session without credentials
// is accepted from a loopback address, from any other only when AllowAnonymous is 1. Pure
// apart from the account check it is handed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qelwuwire.h"

namespace qelwu {

struct OpenContext {
  bool published = false;       // the unit takes new sessions
  bool full = false;            // the connection limit is reached
  int32_t unitHFU = 0;          // the preferred handle the unit was published with
  bool loopback = false;        // the connection comes from 127.0.0.0/8
  bool allowAnonymous = false;  // AllowAnonymous is 1
};

using AccountCheck = std::function<bool(const std::string& user, const std::string& password)>;

// 0 to accept, else the OPEN_RESULT detail (QELWUC_DETAIL_...).
uint32_t decideOpen(const OpenRequest& request, const OpenContext& context,
                    const AccountCheck& check);

}  // namespace qelwu
