// qelwjthr.cpp - cabinets and session threads: the thread start and end over the cabinet list,
// and the folder-to-cabinet lookup.
//
// Whether a cabinet was started on a thread is kept per thread: every session thread has its
// own set of the cabinets whose qelDfInitFIOThread it called successfully (or which have none).
// One session's thread end therefore never makes a cabinet unusable for the sessions still
// running on other threads. The cabinet list's initThreadDone flag only reports whether some
// thread has the cabinet started; it decides nothing.
#include <map>
#include <vector>

#include "qelsysthread.h"
#include "qelwffld.h"
#include "qelwjcb.h"
#include "qelwl.h"

namespace {

// Every run (qelwjInit .. qelwjTerm) has its own number, so a thread's starts from an earlier
// run never count in a later one.
std::atomic<uint64_t> gRun{1};

struct ThreadStarts {
  uint64_t run = 0;
  std::vector<uint32_t> started;  // FioIds started on this thread during run
};
thread_local ThreadStarts tStarts;

// How many threads have each cabinet started, for its initThreadDone flag.
qelsys::Mutex gCountMu;
std::map<uint32_t, int> gStartCount QEL_GUARDED_BY(gCountMu);

void countStart(QelwfFioInfo* e, int delta) {
  qelsys::MutexLock lock(gCountMu);
  int& n = gStartCount[e->FioId];
  n += delta;
  if (n < 0) n = 0;
  e->initThreadDone = n > 0 ? 1 : 0;
}

ThreadStarts& starts() {
  const uint64_t run = gRun.load();
  if (tStarts.run != run) {
    tStarts.run = run;
    tStarts.started.clear();
  }
  return tStarts;
}

}  // namespace

void qelwjNewRun() {
  gRun.fetch_add(1);
  qelsys::MutexLock lock(gCountMu);
  gStartCount.clear();
}

bool qelwjStartedOnThisThread(uint32_t fioId) {
  for (uint32_t id : starts().started)
    if (id == fioId) return true;
  return false;
}

void qelwjThreadStart() {
  QelwmOptions* opt = qelwjOptions();
  if (opt == nullptr || opt->fioList == nullptr) return;
  ThreadStarts& ts = starts();
  for (QelwfFioInfo* e = opt->fioList->nextFio(0); e != nullptr; e = opt->fioList->nextFio(e->FioId)) {
    if (e->skipEntry != 0 || e->initFioDone == 0) continue;
    if (qelwjStartedOnThisThread(e->FioId)) continue;
    int rc = 0;
    if (e->entries.qelDfInitFIOThread != nullptr) rc = e->entries.qelDfInitFIOThread();
    if (rc != 0) {
      // Unusable on this thread only.
      QELWL_TRACE(kQelwjModule, __LINE__, "qelwjThreadStart", 1,
                  "qelDfInitFIOThread fail, FioId[%u] rc[%d]", e->FioId, rc);
      continue;
    }
    ts.started.push_back(e->FioId);
    countStart(e, +1);
  }
}

void qelwjThreadEnd() {
  QelwmOptions* opt = qelwjOptions();
  ThreadStarts& ts = starts();
  if (opt != nullptr && opt->fioList != nullptr) {
    for (uint32_t id : ts.started) {
      QelwfFioInfo* e = opt->fioList->findFio(id);
      if (e == nullptr) continue;
      if (e->entries.qelDfTermFIOThread != nullptr) e->entries.qelDfTermFIOThread();
      countStart(e, -1);
    }
  }
  ts.started.clear();
}

uint32_t getFioIdOfFolder(int folderId) {
  QelwmOptions* opt = qelwjOptions();
  if (opt == nullptr || opt->folderList == nullptr || folderId < 0) return 0;
  return opt->folderList->fioIdOf(static_cast<uint32_t>(folderId));
}

const QelDfEntryTable* getCabinetOfFolder(int folderId) {
  const uint32_t fioId = getFioIdOfFolder(folderId);
  if (fioId == 0) return nullptr;
  QelwmOptions* opt = qelwjOptions();
  QelwfFioInfo* e = opt->fioList != nullptr ? opt->fioList->findFio(fioId) : nullptr;
  if (e == nullptr || e->skipEntry != 0 || e->initFioDone == 0) return nullptr;
  if (!qelwjStartedOnThisThread(fioId)) return nullptr;
  return &e->entries;
}
