// qelwqexports.h - test support for every cabinet built on the frame: what a cabinet library's
// dynamic symbol table defines, read with nm, so a test can check that the library exports its
// qelDf names and nothing else.
#pragma once

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace qelwqtest {

// The names the library at path defines in its dynamic symbol table; empty when nm fails.
inline std::set<std::string> definedDynamicSymbols(const std::string& path) {
  const std::string cmd = "nm -D --defined-only --format=posix '" + path + "'";
  std::set<std::string> defined;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return defined;
  char line[1024];
  while (fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    if (!name.empty()) defined.insert(name);
  }
  return defined;
}

}  // namespace qelwqtest
