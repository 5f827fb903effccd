// qelwjhostmain.cpp - the test host as a program: starts the functional unit as the document
// manager would and serves sessions until interrupted (Ctrl-C or SIGTERM), printing every
// operation-log, operator and job-completion line.
//
//   qelwjhost [--path <installation directory>] [--cabinets <cabinet directory>]
//             [--idle <seconds>] [--transfer <seconds>]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "qelwjhost.h"

namespace {

void echo(const qelwjhost::Line& line) {
  std::printf("[%d] %s\n", line.level, line.text.c_str());
  std::fflush(stdout);
}

int usage() {
  std::fprintf(stderr, "usage: qelwjhost [--path DIR] [--cabinets DIR] [--idle S] [--transfer S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qelwjhost::Config config;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (a == "--path") config.dataPath = v;
    else if (a == "--cabinets") config.cabinetDirectory = v;
    else if (a == "--idle") config.idleTimeMax = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    else if (a == "--transfer")
      config.dataTransferTimeOut = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    else return usage();
  }
  std::signal(SIGINT, qelwsSignalHandler);
  std::signal(SIGTERM, qelwsSignalHandler);
  qelwjhost::Host host;
  host.setEcho(echo);
  std::string why;
  const int rc = host.start(config, &why);
  if (rc != 0) {
    std::fprintf(stderr, "qelwjhost: %s (%d)\n", why.c_str(), rc);
    return 1;
  }
  std::printf("listening on port %u, hFU %u, %zu folders\n", host.port(), host.hFU(),
              host.folderList().count());
  std::fflush(stdout);
  while (qelwsSignalPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  host.stop();
  std::printf("stopped\n");
  return 0;
}
