// qelwmmain.cpp - the document manager qelwdocf: one instance per account, the options from
// the registry, the cabinet and folder lists, the operation log, the main window and its
// message loop, and the teardown in order. Every way the program ends (the window closed, or
// SIGTERM, SIGINT, SIGHUP, SIGQUIT) takes the shutdown path before the cabinet list is freed.
#include <QApplication>

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qelreg.h"
#include "qelsysevt.h"
#include "qelwffld.h"
#include "qelwfiol.h"
#include "qelwl.h"
#include "qelwmfu.h"
#include "qelwminf.h"
#include "qelwmlog.h"
#include "qelwmmnw.h"
#include "qelwmreg.h"
#include "qelwmtxt.h"
#include "qelwu.h"

namespace {

constexpr const char* kEventName = "TORVANE_Pellum_DocumentManager_Started";
constexpr int kMallocArenas = 2;

}  // namespace

int main(int argc, char** argv) {
  // Every session has a thread of its own, a few hundred of them at a time under load, each
  // gone after its request. With an allocation arena per thread, up to eight per core, the
  // memory freed by ended sessions stays behind in arenas no later session uses, and the
  // resident memory grows with the hours of work while what is in use stays flat. Two arenas
  // keep it flat and cost nothing measurable: the sessions wait on the disk, not on malloc.
  mallopt(M_ARENA_MAX, kMallocArenas);

  // 1. One document manager at a time: a later start brings the running one forward and ends.
  qelsys::NamedEvent started;
  switch (started.create(kEventName)) {
    case qelsys::NamedEvent::Result::Exists:
      qelsys::requestForeground(kEventName);
      return 0;
    case qelsys::NamedEvent::Result::Failed:
      std::fprintf(stderr, "qelwdocf: no runtime directory for the single-instance lock: %s\n",
                   std::strerror(errno));
      return 1;
    case qelsys::NamedEvent::Result::Created:
      break;
  }

  QApplication app(argc, argv);

  // 3. The seven conditions go to the session layer's handler; interrupt, termination, hang-up
  // and quit come back through its descriptor and take the shutdown path.
  const int signalFd = qelwsSignalFd();
  for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGQUIT, SIGINT, SIGTERM, SIGHUP})
    std::signal(sig, qelwsSignalHandler);

  // 4. The options record and the endpoint list.
  auto options = std::make_unique<QelwmOptions>();
  std::memset(options.get(), 0, sizeof(QelwmOptions));
  QelwEndpoint endpoint{11010, 0, 1};
  QelwEndpointList endpoints{&endpoint, 1};

  // 5. - 9.
  qelreg::Registry& reg = qelreg::Registry::machine();
  QelwmLoadReport loadReport;
  options->registryUsable = qelwmLoadOptions(options.get(), reg, &loadReport);
  options->running = 0;
  auto fioList = std::make_unique<QelwfFioList>();
  fioList->initList();
  auto folderList = std::make_unique<QelwfFolderList>();
  options->fioList = fioList.get();
  options->folderList = folderList.get();
  options->endpointList = &endpoints;
  qelwlSetTraceLevel(static_cast<unsigned short>(static_cast<uint32_t>(options->TraceLevel) & 0xFFFF));

  // The operation log: the session layer's callback and the tracing sink both reach it.
  auto log = std::make_unique<QelwmLogModel>();
  qelwmSetLogTarget(log.get());
  qelwlSetSink(qelwmLogSink, log.get());

  // 10. - 11.
  auto window = std::make_unique<QelwmMainWindow>(options.get(), log.get(), &reg,
                                                  QelwmFuCalls::real());
  window->watchSignals(signalFd);
  window->watchForegroundRequests(started.listenFd(), [&started] { return started.takeRequests(); });
  if (!loadReport.passwordProblem.empty())
    window->putMsg(kQelwmStrings.text(7000) + loadReport.passwordProblem);
  window->startUp(QCoreApplication::applicationDirPath().toStdString(), kQelwmSplashMs);
  const int rc = app.exec();

  // 12. Teardown: the unit is down before anything it uses goes; the sink is removed before the
  // log is freed.
  window->shutdownForExit();
  qelwlSetSink(nullptr, nullptr);
  qelwmSetLogTarget(nullptr);
  window.reset();
  folderList.reset();
  fioList.reset();
  options.reset();
  return rc;
}
