// qelwjtctl.cpp - the state of the test cabinets, under one mutex.
#include "qelwjtctl.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "qelsysthread.h"

namespace qelwjt {
namespace {

// Keeps for each cabinet name its script, recorded calls, open handles and walk positions, in one
// map under one mutex. Tests set scripts and read the calls back; nextInitThread and nextItem use
// up the scripted results one by one. Values are returned as copies, so no reference into the map
// outlives the lock. Asking for an unknown cabinet creates an empty entry, which answers with
// defaults.
struct Cabinet {
  Script script;
  std::vector<std::string> calls;
  std::set<int> open;
  std::map<int, int> walks;
};

qelsys::Mutex gMu;
std::map<std::string, Cabinet> gCabinets QEL_GUARDED_BY(gMu);

}  // namespace

void reset() {
  qelsys::MutexLock lock(gMu);
  gCabinets.clear();
}

void setScript(const std::string& cabinet, const Script& s) {
  qelsys::MutexLock lock(gMu);
  // Replaces the whole script but leaves calls, handles and walks alone. To change one field,
  // start from script().
  gCabinets[cabinet].script = s;
}

Script script(const std::string& cabinet) {
  qelsys::MutexLock lock(gMu);
  return gCabinets[cabinet].script;
}

QelDfFolderDescription folder(uint32_t id, const std::string& comment) {
  QelDfFolderDescription d;
  std::memset(&d, 0, sizeof d);
  d.FolderID = id;
  // A comment longer than the field is cut; FolderCommentLen carries the size, since a full field
  // has no terminator.
  const size_t n = std::min(comment.size(), sizeof d.FolderComment);
  std::memcpy(d.FolderComment, comment.data(), n);
  d.FolderCommentLen = static_cast<int32_t>(n);
  return d;
}

std::vector<std::string> calls(const std::string& cabinet) {
  qelsys::MutexLock lock(gMu);
  return gCabinets[cabinet].calls;
}

int countCalls(const std::string& cabinet, const std::string& call) {
  qelsys::MutexLock lock(gMu);
  const auto& c = gCabinets[cabinet].calls;
  return static_cast<int>(std::count(c.begin(), c.end(), call));
}

void recordCall(const std::string& cabinet, const std::string& call) {
  qelsys::MutexLock lock(gMu);
  gCabinets[cabinet].calls.push_back(call);
}

int nextInitThread(const std::string& cabinet) {
  qelsys::MutexLock lock(gMu);
  auto& v = gCabinets[cabinet].script.initThread;
  if (v.empty()) return 0;
  const int rc = v.front();
  // Each result is used once: {5} gives 5 to the next call and 0 from then on.
  v.erase(v.begin());
  return rc;
}

Item nextItem(const std::string& cabinet) {
  qelsys::MutexLock lock(gMu);
  auto& v = gCabinets[cabinet].script.items;
  if (v.empty()) return Item{};
  const Item it = v.front();
  v.erase(v.begin());
  return it;
}

int walkPosition(const std::string& cabinet, int handle) {
  qelsys::MutexLock lock(gMu);
  auto& w = gCabinets[cabinet].walks;
  auto it = w.find(handle);
  return it != w.end() ? it->second : 0;
}

void setWalkPosition(const std::string& cabinet, int handle, int position) {
  qelsys::MutexLock lock(gMu);
  gCabinets[cabinet].walks[handle] = position;
}

int openHandle(const std::string& cabinet) {
  qelsys::MutexLock lock(gMu);
  auto& open = gCabinets[cabinet].open;
  int h = 1;
  while (open.count(h) != 0) ++h;
  open.insert(h);
  return h;
}

bool releaseHandle(const std::string& cabinet, int handle) {
  qelsys::MutexLock lock(gMu);
  // False when the handle was not open, so a second release can be told from the first.
  return gCabinets[cabinet].open.erase(handle) != 0;
}

bool isOpen(const std::string& cabinet, int handle) {
  qelsys::MutexLock lock(gMu);
  return gCabinets[cabinet].open.count(handle) != 0;
}

}  // namespace qelwjt
