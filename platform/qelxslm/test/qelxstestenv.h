// qelxstestenv.h - what the client library's tests share: the scripted unit of this process
// (started once, preferred handle kHfu), the library's initialisation, and small helpers for
// files, programs and SLMIDs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "qelxsfake.h"
#include "qelxslm.h"

namespace qelxstest {

inline constexpr int kHfu = 17;

// The port the unit of this process listens on.
uint16_t unitPort();
qelxsfake::Unit& unit();
// Resets documents, faults and exchange records; the library's time-out back to 5 s.
void resetUnit();

SLMID localSlm();
SLMID slmOf(uint16_t port);  // 127.0.0.1:port

std::string scratch(const std::string& name);  // a path in the test's scratch directory
void writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);
std::string pattern(size_t n, unsigned seed);  // n bytes of test data

// A program started with extra environment entries; stdout and stderr go to files.
struct Child {
  pid_t pid = -1;
  std::string out, err;  // paths
};
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& input = "");
int waitExit(Child& c);  // the exit status
void kill(Child& c);

}  // namespace qelxstest
