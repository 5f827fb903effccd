// qelregimpl.h - what a Registry holds and the key lookups the key and value calls share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qelreg.h"
#include "qelregconn.h"

namespace qelreg {

struct Registry::Impl {
  std::string path;  // the connections for it come from detail::Lease and detail::holdWriter
};

namespace detail {

// The id of the key named by parts: kOk, kNotFound or kIoError.
int findKey(Conn& c, const std::vector<std::string_view>& parts, int64_t* id);
// The key named by parts and every missing parent, created inside the caller's WriteScope.
// *made is true when the last part was created by this call.
int ensureKey(Conn& c, const std::vector<std::string_view>& parts, int64_t* id, bool* made);

}  // namespace detail
}  // namespace qelreg
