// qelreposeed_fuzz.cpp - the description parser reads operators' files: any bytes are either
// seeded whole or refused with a code, never a crash or a half-seeded server.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qelrepo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qelrepo::Repository* repo = [] {
    const char* tmp = std::getenv("QEL_TEST_TMP");
    return new qelrepo::Repository(std::string(tmp ? tmp : "/tmp") + "/fuzzrepo/");
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  qelrepo::Status st = repo->seed(text);
  if (st.ok()) return 0;
  if (st.code != qelrepo::kBadArgument && st.code != qelrepo::kSeedConflict) std::abort();
  return 0;
}
