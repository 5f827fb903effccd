// qelwftflaky.h - which documents the flaky test cabinet refuses: the choice follows from a
// seed and the document's comment alone, so a test that knows both knows every choice and a
// run is replayed by its seed.
#pragma once

#include <cstdint>
#include <string>

namespace qelwftest {

// True when the cabinet fails the last store of the document with this comment: about one
// document in four.
inline bool flakyRefuses(uint32_t seed, const std::string& comment) {
  uint64_t h = 1469598103934665603ull ^ seed;
  for (unsigned char c : comment) h = (h ^ c) * 1099511628211ull;
  return (h >> 17) % 4 == 0;
}

}  // namespace qelwftest
