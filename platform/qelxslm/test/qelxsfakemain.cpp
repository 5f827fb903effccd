// qelxsfakemain.cpp - the scripted unit as a program of its own, for tests that need a second
// unit on the machine (the session layer serves one unit per process). Usage:
//   qelxs_fakeunit <port> <hFU> <name> [silent | wrong | nack:<code>]
// with QEL_REGISTRY naming a registry of its own; the optional fault is set for every command. Prints "ready" once it listens and runs until
// it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qelxsfake.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: qelxs_fakeunit <port> <hFU> <name> [silent | wrong | nack:<code>]\n");
    return 2;
  }
  auto& unit = qelxsfake::Unit::instance();
  int rc = unit.start((uint16_t)std::atoi(argv[1]), std::atoi(argv[2]), argv[3]);
  if (rc != 0) {
    std::fprintf(stderr, "qelxs_fakeunit: start failed: %d\n", rc);
    return 1;
  }
  if (argc == 5) {
    const std::string fault = argv[4];
    if (fault == "silent") unit.setFault(qelxsfake::Fault::SilentCommand);
    else if (fault == "wrong") unit.setFault(qelxsfake::Fault::WrongAnswer);
    else if (fault.rfind("nack:", 0) == 0) unit.setFault(qelxsfake::Fault::NackCommand, std::atoi(fault.c_str() + 5));
    else return 2;
  }
  qelxsfake::Doc d;
  d.owner = "second";
  d.blocks.push_back({1400, "from the second unit"});
  unit.addDoc(5, d);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
