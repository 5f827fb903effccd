// qelwjint.cpp - the module's life cycle: qelwjInit keeps the options record, loads the export
// handles and opens the cabinets; qelwjTerm closes them again.
#include <atomic>
#include <memory>

#include "qelwj.h"
#include "qelwjcb.h"
#include "qelwjexh.h"
#include "qelwjguard.h"
#include "qelwl.h"

namespace {

// Written by qelwjInit and qelwjTerm on the document manager's thread while no session runs;
// read by the session threads in between.
std::atomic<QelwmOptions*> gOptions{nullptr};
std::atomic<QelwjExportTable*> gExports{nullptr};

int init(QelwmOptions* options) {
  QELWL_TRACE(kQelwjModule, __LINE__, "qelwjInit(QelwmOptions*)", 2, "qelwjInit called");
  if (options == nullptr || options->fioList == nullptr) return 87;
  gOptions.store(options);
  qelwjNewRun();

  auto table = std::make_unique<QelwjExportTable>();
  table->loadExportHandles();
  delete gExports.exchange(table.release());

  QelwfFioList* list = options->fioList;
  for (QelwfFioInfo* e = list->nextFio(0); e != nullptr; e = list->nextFio(e->FioId)) {
    if (e->skipEntry != 0) continue;
    const int rc = e->entries.qelDfInitFIO != nullptr ? e->entries.qelDfInitFIO() : -1;
    e->initFioDone = rc == 0 ? 1 : 0;
    if (rc == 0) continue;
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjInit(QelwmOptions*)", 1,
                "qelDfInitFIO fail, FioId[%u] rc[%d]", e->FioId, rc);
    if (e->FioId == kQelwfSystemFioId) return -1;
  }
  return 0;
}

}  // namespace

QelwmOptions* qelwjOptions() { return gOptions.load(); }
QelwjExportTable* qelwjExportHandles() { return gExports.load(); }

extern "C" int qelwjInit(QelwmOptions* options) {
  return qelwjGuard("qelwjInit", 105, [&] { return init(options); });
}

extern "C" void qelwjTerm(void) {
  qelwjGuard("qelwjTerm", 0, [] {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjTerm()", 2, "qelwjTerm called");
    QelwmOptions* opt = gOptions.load();
    if (opt != nullptr && opt->fioList != nullptr) {
      QelwfFioList* list = opt->fioList;
      for (QelwfFioInfo* e = list->nextFio(0); e != nullptr; e = list->nextFio(e->FioId)) {
        if (e->initFioDone == 0) continue;
        if (e->entries.qelDfTermFIO != nullptr) e->entries.qelDfTermFIO();
        e->initFioDone = 0;
        e->initThreadDone = 0;
      }
    }
    qelwjNewRun();
    delete gExports.exchange(nullptr);
    gOptions.store(nullptr);
    return 0;
  });
}
