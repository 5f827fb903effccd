// qelsetup [--path <dir>] [--cabinets <dir>] [--defaults <file>]: prepares this machine for the document manager
// (installation Path, system folder directories, cabinet registrations, installed defaults). Safe to run again:
// what is set stays.
#include <cstdio>
#include <cstring>
#include <string>

#include "qelsetup.h"

int main(int argc, char** argv) {
  qelsetup::Options opt;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      opt.dataPath = argv[++i];
    } else if (std::strcmp(argv[i], "--cabinets") == 0 && i + 1 < argc) {
      opt.cabinetDirectory = argv[++i];
    } else if (std::strcmp(argv[i], "--defaults") == 0 && i + 1 < argc) {
      opt.defaultsFile = argv[++i];
    } else {
      std::fprintf(stderr, "usage: qelsetup [--path <installation directory>] [--cabinets <cabinet directory>] [--defaults <file>]\n");
      return 2;
    }
  }
  qelsetup::Report report;
  std::string why;
  int rc = qelsetup::run(qelreg::Registry::machine(), opt, &report, &why);
  if (rc != 0) {
    std::fprintf(stderr, "qelsetup: %s\n", why.c_str());
    return 1;
  }
  std::printf("qelsetup: installation path %s%s\n", report.path.c_str(),
              report.pathWritten ? " (written)" : " (kept)");
  for (const auto& d : report.created) std::printf("qelsetup: created %s\n", d.c_str());
  for (const auto& c : report.registered) std::printf("qelsetup: registered %s\n", c.c_str());
  for (const auto& d : report.defaults) std::printf("qelsetup: default %s\n", d.c_str());
  return 0;
}
