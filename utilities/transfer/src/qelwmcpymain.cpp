// qelwmcpymain.cpp - the document transfer utility qelwmcpy as a program without windows: the
// application starts, the worker runs, and SIGTERM or SIGINT take the exit (the worker
// stopped, everything saved). Status texts and log rows go to the trace.
#include <pthread.h>
#include <signal.h>

#include <cstdio>

#include "qelreg.h"
#include "qelwmcpyapp.h"
#include "qelwmcpytrc.h"

namespace {

// Log rows without a log view: the engine traces each row already.
struct NoLogView : qelwmcpy::LogSink {
  void AddLog(const qelwmcpy::LogRow&) override {}
};

}  // namespace

int main() {
  // The signals are taken by this thread alone (every thread started later inherits the mask).
  sigset_t exitSignals;
  sigemptyset(&exitSignals);
  sigaddset(&exitSignals, SIGTERM);
  sigaddset(&exitSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &exitSignals, nullptr);

  NoLogView log;
  qelwmcpy::TraceObserver observer;
  qelwmcpy::App app(qelreg::Registry::machine(), log, observer);
  switch (app.InitInstance()) {
    case qelwmcpy::App::Start::SecondInstance:
      return 0;
    case qelwmcpy::App::Start::Failed:
      app.ExitInstance();
      return 1;
    case qelwmcpy::App::Start::Started:
      break;
  }
  int sig = 0;
  sigwait(&exitSignals, &sig);
  qelwmcpy::traceNumber("Exit on signal ", sig);
  return app.ExitInstance();
}
