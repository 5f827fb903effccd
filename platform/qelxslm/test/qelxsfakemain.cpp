// qelxsfakemain.cpp - the scripted unit as a program of its own, for tests that need a second
// unit on the machine (the session layer serves one unit per process). Usage:
//   qelxs_fakeunit <port> <hFU> <name>
// with QEL_REGISTRY naming a registry of its own. Prints "ready" once it listens and runs until
// it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qelxsfake.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qelxs_fakeunit <port> <hFU> <name>\n");
    return 2;
  }
  auto& unit = qelxsfake::Unit::instance();
  int rc = unit.start((uint16_t)std::atoi(argv[1]), std::atoi(argv[2]), argv[3]);
  if (rc != 0) {
    std::fprintf(stderr, "qelxs_fakeunit: start failed: %d\n", rc);
    return 1;
  }
  qelxsfake::Doc d;
  d.owner = "second";
  d.blocks.push_back({1400, "from the second unit"});
  unit.addDoc(5, d);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
