// qelwmcpyapp.cpp - start, document manager check and exit of the transfer utility.
#include "qelwmcpyapp.h"

#include <cstdio>

#include "qelwmcpyrc.h"
#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"
#include "qelxslm.h"

namespace qelwmcpy {

// Brings the transfer utility up in a fixed order and takes it down again. InitInstance() claims
// the single-instance event, opens the trace, starts the client library, loads folders and
// settings, checks the document manager and starts the worker last. The worker runs on its own
// thread and shares the settings and control words with this class, so they are filled in before
// it starts and saved after it is joined. Operator messages go through tell_, which falls back to
// standard error when no function was passed.
App::App(qelreg::Registry& reg, LogSink& log, EngineObserver& observer,
         std::function<void(const std::string&)> tell)
    : reg_(reg),
      observer_(observer),
      tell_(std::move(tell)),
      settings_(reg, &log),
      engine_(settings_, control_, log, observer, reg) {
  if (!tell_) tell_ = [](const std::string& text) { std::fprintf(stderr, "qelwmcpy: %s\n", text.c_str()); };
}

// Covers an application destroyed without ExitInstance(), which leaves worker_ empty. The thread
// is joined in the body, while the engine, settings and control words it refers to still exist.
App::~App() {
  if (worker_) {
    control_.stop = true;
    qelxsForceClose();
    worker_->stopAndJoin();
  }
}

std::string App::title() { return engineText(61270) + " - " + engineText(128); }

void App::message(int id) {
  const std::string text = engineText(id);
  traceLine(text);
  tell_(text);
}

// A document manager that does not answer is no failed start: the worker is started all the same,
// with running off and idle on, and startCheck_ keeps the reason.
App::Start App::InitInstance() {
  // 1. One instance: a later start asks the first to come forward and ends. This comes before
  // the trace is opened, since opening empties the trace file the first instance writes.
  switch (event_.create(kDtuEventName)) {
    case qelsys::NamedEvent::Result::Exists:
      qelsys::requestForeground(kDtuEventName);
      return Start::SecondInstance;
    case qelsys::NamedEvent::Result::Failed:
      message(61351);
      return Start::Failed;
    case qelsys::NamedEvent::Result::Created:
      break;
  }
  // 2. The trace directory and the title.
  Options initial;
  initial.Trace = Trace::instance().locateTraceFiles(reg_);
  traceLine(title());
  int detail = 0;
  const int rc = qelxsInitializeD(&detail);
  if (rc != 0) {
    traceNumber("qelxsInitializeD failed, rc=", rc);
    return Start::Failed;
  }
  // Kept apart from started_, so that ExitInstance() can end the library even if the start was not
  // completed.
  libraryStarted_ = true;
  // 5. - 6. The words, the document manager's folders, the settings.
  control_.localHFU = 1;
  control_.threadCount = 0;
  control_.stop = false;
  // Comes before the settings, since load() is given the folder list. A failure is only traced and
  // leaves the list empty.
  if (LoadDocumentManagerList() != 0) traceLine("LoadDocumentManagerList() failed.");
  settings_.load(initial, dmFolders_);
  // 7. - 8.
  qelxsSetTimeOut(settings_.options().TimeOut);
  startCheck_ = ConfirmTORVANEFUExecuting();
  // Both words are set before the worker exists, so its thread finds the outcome of the check from
  // its first pass.
  control_.running = startCheck_ == kManagerAnswers;
  control_.idle = startCheck_ != kManagerAnswers;
  // 9.
  worker_ = std::make_unique<Worker>(engine_, settings_, control_, observer_);
  worker_->start();
  started_ = true;
  return Start::Started;
}

int App::ConfirmTORVANEFUExecuting() {
  if (!qelsys::namedEventExists(kManagerEventName)) {
    message(61358);
    return kManagerNotRunning;
  }
  QelxsCapability* cap = nullptr;
  int detail = 0;
  // No host and an all-zero id address the local document manager.
  const int rc = qelxsGetFUCapabilityD(nullptr, SLMID{}, QELXS_FU_DOC_STORAGE, 0, &cap, &detail);
  if (rc != 0) {
    traceNumber("qelxsGetFUCapabilityD() failed, rc=", rc);
    if (rc == QELXS_RC_SLM) Trace::instance().traceHex("detail=", (unsigned)detail);
    message(61359);
    return kManagerNotAnswering;
  }
  // The answer alone counts here; the handle in it is not taken over into control_.localHFU.
  qelxsFreeBuffer(cap);
  return kManagerAnswers;
}

int App::LoadDocumentManagerList() {
  QelxsFolderList* list = nullptr;
  int detail = 0;
  int rc = qelxsListFolder(SLMID{}, control_.localHFU, nullptr, nullptr, &list, &detail);
  // The handle has gone stale, for example the assumed 1 of the start. The current one is asked
  // for and the listing repeated once; a second refusal ends with 1.
  if (rc == QELXS_RC_SLM && detail == QELXS_DETAIL_BAD_HANDLE) {
    traceLine("FU handle reset.");
    QelxsCapability* cap = nullptr;
    if (qelxsGetFUCapabilityD(nullptr, SLMID{}, QELXS_FU_DOC_STORAGE, 0, &cap, &detail) != 0)
      return 1;
    control_.localHFU = cap->hFU;
    qelxsFreeBuffer(cap);
    rc = qelxsListFolder(SLMID{}, control_.localHFU, nullptr, nullptr, &list, &detail);
  }
  if (rc != 0) return 1;
  // An empty list counts as a failure, so it does not replace folders listed earlier.
  if (list->count == 0) {
    qelxsFreeBuffer(list);
    return 1;
  }
  std::vector<DocumentManagerInfo> folders;
  for (int32_t i = 0; i < list->count; ++i) {
    // A folder whose comment is missing or empty is shown with text 61360 instead.
    const QelxsFolderEntry& e = list->entries[i];
    folders.push_back({(uint32_t)e.folderId, e.comment && *e.comment
                                                 ? std::string(e.comment)
                                                 : kQelwmcpyStrings.text(61360)});
  }
  qelxsFreeBuffer(list);
  // Replaced in one step at the very end, so every earlier return leaves the old list intact.
  dmFolders_ = std::move(folders);
  return 0;
}

int App::ExitInstance() {
  if (worker_) {
    // Set before the sessions are cut, so a worker whose call is cut short already finds the order
    // to stop.
    control_.stop = true;
    qelxsForceClose();  // a long pull or a silent unit must not hold the exit
    worker_->stopAndJoin();
    worker_.reset();
  }
  if (started_) {
    int detail = 0;
    const int rc = qelxsTerminateD(&detail);
    libraryStarted_ = false;
    if (rc != 0) {
      traceNumber("qelxsTerminateD() failed, rc=", rc);
      if (rc == QELXS_RC_SLM) traceNumber("detail=", detail);
    }
    // Saved even if ending the library failed, and after the join, when the worker can no longer
    // change the settings.
    settings_.saveAtExit();
    started_ = false;
  } else if (libraryStarted_) {
    int detail = 0;
    qelxsTerminateD(&detail);
    libraryStarted_ = false;
  }
  traceLine("ExitInstance()");
  // Closed last, so the lines written above still reach the trace.
  Trace::instance().close();
  return 0;
}

}  // namespace qelwmcpy
