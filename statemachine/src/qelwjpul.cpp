// qelwjpul.cpp - the pull's ticket and its hand-over table.
#include "qelwjpul.h"

#include <map>

namespace {

// Guards the table only; a ticket's stage has its own mutex, and no function here holds both at
// once.
qelsys::Mutex gHandOverMu;
std::map<QelwHInst, std::shared_ptr<QelwjPull>> gHandOver QEL_GUARDED_BY(gHandOverMu);

}  // namespace

void qelwjPullHandOver(QelwHInst child, std::shared_ptr<QelwjPull> pull) {
  qelsys::MutexLock lock(gHandOverMu);
  // A ticket already kept for the same child is replaced.
  gHandOver[child] = std::move(pull);
}

std::shared_ptr<QelwjPull> qelwjPullTake(QelwHInst child) {
  std::shared_ptr<QelwjPull> pull;
  {
    qelsys::MutexLock lock(gHandOverMu);
    auto it = gHandOver.find(child);
    if (it == gHandOver.end()) return nullptr;
    pull = std::move(it->second);
    gHandOver.erase(it);
  }
  // The table lock is released by now, so the parent may have abandoned the ticket in between; the
  // child then gets null and must leave the handle alone.
  qelsys::MutexLock lock(pull->mu);
  if (pull->stage != QelwjPull::Stage::Waiting) return nullptr;
  pull->stage = QelwjPull::Stage::Taken;
  return pull;
}

bool qelwjPullComplete(QelwjPull* pull, int document) {
  qelsys::MutexLock lock(pull->mu);
  if (pull->stage != QelwjPull::Stage::Taken) return false;
  pull->stage = QelwjPull::Stage::Completed;
  pull->document = document;
  return true;
}

QelwjPullEnd qelwjPullAbandon(QelwHInst child, QelwjPull* pull) {
  {
    qelsys::MutexLock lock(gHandOverMu);
    auto it = gHandOver.find(child);
    // Comparing the pointer keeps a different ticket stored under the same child.
    if (it != gHandOver.end() && it->second.get() == pull) gHandOver.erase(it);
  }
  QelwjPullEnd end;
  qelsys::MutexLock lock(pull->mu);
  // Both answers are read before the stage changes: Completed with document 42 gives false and 42,
  // then becomes Abandoned.
  end.handleIsParents = pull->stage == QelwjPull::Stage::Waiting;
  if (pull->stage == QelwjPull::Stage::Completed) end.completedDocument = pull->document;
  if (pull->stage != QelwjPull::Stage::Accepted) pull->stage = QelwjPull::Stage::Abandoned;
  return end;
}

int qelwjPullAccept(QelwjPull* pull) {
  qelsys::MutexLock lock(pull->mu);
  // Accepting moves the stage on, so a second call returns 0.
  if (pull->stage != QelwjPull::Stage::Completed) return 0;
  pull->stage = QelwjPull::Stage::Accepted;
  return pull->document;
}
