// qeldftest.h - what the tests of every cabinet share: scratch directories, and the check that
// a cabinet library exports exactly the entries it should (read with nm from its dynamic symbol
// table, and through the entry table the cabinet list resolved).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "qeldf.h"
#include "qeldfutil.h"

namespace qeldftest {

// The test's scratch directory (QEL_TEST_TMP, else the system's temporary directory).
inline std::string scratch() {
  const char* dir = std::getenv("QEL_TEST_TMP");
  return dir != nullptr ? dir : std::filesystem::temp_directory_path().string();
}

// Everything the test's trace file (QEL_TRACE_FILE) holds; "" without one.
inline std::string traceText() {
  const char* path = std::getenv("QEL_TRACE_FILE");
  if (path == nullptr) return {};
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh, empty directory below the scratch directory, with a trailing '/'.
inline std::string freshDir(const std::string& name) {
  const std::string dir = scratch() + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir + "/";
}

// The names the library at path defines in its dynamic symbol table and that another object can
// bind to; empty when nm fails. Entries of local binding (nm's lowercase b, d, r, t), which a
// linker keeps in the table for relocations against a name a needed library also defines (Qt
// defines some of the C++ runtime's), are not exports and are left out.
inline std::set<std::string> definedDynamicSymbols(const std::string& path) {
  const std::string cmd = "nm -D --defined-only --format=posix '" + path + "'";
  std::set<std::string> defined;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return defined;
  char line[1024];
  while (fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::istringstream in(line);
    std::string name, type;
    in >> name >> type;
    if (type == "b" || type == "d" || type == "r" || type == "t") continue;
    if (!name.empty()) defined.insert(name);
  }
  return defined;
}

// Every slot but the absent ones is filled in the entry table, and the library's dynamic
// symbol table defines those names and nothing else: no frame, helper library or C++ runtime
// symbol leaks out.
inline void expectExactExports(const QelDfEntryTable& entries, const std::string& path,
                               std::initializer_list<int> absentSlots) {
  std::set<std::string> expected;
  for (int slot = 0; slot < QELDF_ENTRY_COUNT; ++slot) {
    bool absent = false;
    for (int a : absentSlots) absent = absent || a == slot;
    EXPECT_EQ(qeldf::entryAt(entries, slot) == nullptr, absent) << QELDF_ENTRY_NAMES[slot];
    if (!absent) expected.insert(QELDF_ENTRY_NAMES[slot]);
  }
  EXPECT_EQ(definedDynamicSymbols(path), expected);
}

}  // namespace qeldftest
