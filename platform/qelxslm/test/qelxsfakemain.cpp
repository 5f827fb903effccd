// qelxsfakemain.cpp - the scripted unit as a program of its own, for tests that need a second
// unit on the machine (the session layer serves one unit per process). Usage:
//   qelxs_fakeunit <port> <hFU> <name> [<fault>] [<tag>@<occurrence>=<fault>]...
// with QEL_REGISTRY naming a registry of its own. A plain fault (silent, wrong, close,
// nack:<code>[:<text>], delay:<ms>) is set for every command; each <tag>@<occurrence>=<fault>
// is an entry of the table of faults per command (qelxsfake.h), e.g. 11004@1=nack:4 refuses the
// first DeleteDoc with NACK 4. Prints "ready" once it listens and runs until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qelxsfake.h"

namespace {
int usage() {
  std::fprintf(stderr,
               "usage: qelxs_fakeunit <port> <hFU> <name> [<fault>] "
               "[<tag>@<occurrence>=<fault>]...\n"
               "  <fault>: silent | wrong | close | nack:<code>[:<text>] | delay:<ms>\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  qelxsfake::CommandFault every;
  std::vector<qelxsfake::CommandFault> table;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    qelxsfake::CommandFault f;
    if (arg.find('@') != std::string::npos) {
      if (!qelxsfake::parseCommandFault(arg, &f)) return usage();
      table.push_back(f);
    } else if (i == 4 && qelxsfake::parseFault(arg, &f)) {
      every = f;
    } else {
      return usage();
    }
  }
  auto& unit = qelxsfake::Unit::instance();
  int rc = unit.start((uint16_t)std::atoi(argv[1]), std::atoi(argv[2]), argv[3]);
  if (rc != 0) {
    std::fprintf(stderr, "qelxs_fakeunit: start failed: %d\n", rc);
    return 1;
  }
  unit.setFault(every);
  unit.setCommandFaults(table);
  qelxsfake::Doc d;
  d.owner = "second";
  d.blocks.push_back({1400, "from the second unit"});
  unit.addDoc(5, d);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
