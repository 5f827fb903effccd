// qelrepoholder.cpp - a test driver standing in for a cabinet in another process: logs on, checks
// out one item, says "held" and waits until it is killed.
#include <unistd.h>

#include <cstdio>

#include "qelrepo.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  auto& repo = qelrepo::Repository::process();
  int64_t session = 0;
  int warning = 0;
  qelrepo::Status st = repo.logon(argv[1], argv[2], argv[3], 8, &session, &warning);
  if (st.ok()) st = repo.hold(session, argv[4], qelrepo::kCheckOut);
  if (!st.ok()) {
    std::printf("failed %d\n", st.code);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
