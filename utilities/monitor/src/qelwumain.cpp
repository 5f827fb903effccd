// qelwumain.cpp - the monitoring and retry utility qelwutil: one instance per account, the
// client library, the worker, the options, the main window and its message loop, and the
// end in order (the window, the worker, the client library, the options, the trace).
#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qelreg.h"
#include "qelsysevt.h"
#include "qelwuapp.h"
#include "qelwudlg.h"
#include "qelwumnw.h"
#include "qelwutrc.h"
#include "qelwutxt.h"
#include "qelxslm.h"

#include <QMessageBox>

int main(int argc, char** argv) {
  using namespace qelwu;
  qelreg::Registry& reg = qelreg::Registry::machine();
  QApplication qapp(argc, argv);

  // One instance: a later start brings the running one forward and ends without a message.
  // The trace files are opened (emptied) only by the instance that runs, so a later start
  // never empties the running one's trace.
  qelsys::NamedEvent started;
  const auto event = started.create(kInstanceEvent);
  if (event == qelsys::NamedEvent::Result::Exists) {
    qelsys::requestForeground(kInstanceEvent);
    return 0;
  }
  Trace::instance().start(reg);
  QELWU_TRACE("[ QELWMUTL ] is start (CApp::InitInstance)");
  switch (event) {
    case qelsys::NamedEvent::Result::Exists:
      return 0;
    case qelsys::NamedEvent::Result::Failed: {
      QELWU_TRACE("CreateEvent is failed in 'InitInstance' %d", errno);
      char buf[512];
      std::snprintf(buf, sizeof buf, text(61351).c_str(), "");
      QMessageBox::information(nullptr, QString::fromStdString(text(128)), QString::fromUtf8(buf));
      return 1;
    }
    case qelsys::NamedEvent::Result::Created:
      break;
  }

  int detail = 0;
  const int rc = qelxsInitializeD(&detail);
  if (rc != 0) {
    QELWU_TRACE("CQelwuApp::initSLM() qelxsInitalizeD is failed = %d", rc);
    if (rc == QELXS_RC_SLM) {
      char buf[512];
      std::snprintf(buf, sizeof buf, "%s : 0x%0x", text(61348).c_str(),
                    static_cast<unsigned>(detail));
      QMessageBox::critical(nullptr, QString::fromStdString(text(128)), QString::fromUtf8(buf));
    }
    return 1;
  }

  int exitCode = 0;
  {
    Worker worker(reg);
    worker.start();
    QELWU_TRACE("worker thread is invoked");
    App app(reg, worker);
    Frame frame(app, worker);
    if (app.loadOptions()) {
      worker.renewServer(app.configuredServer(), &frame);
    } else {
      QELWU_TRACE("configuration hasn't been setuped yet");
      SetupDialog dlg(app.options(), nullptr);
      if (dlg.exec() == QDialog::Accepted) {
        if (!app.applySetup(dlg.result(), &frame)) QELWU_TRACE("the options were not saved");
      } else {
        QELWU_TRACE("setup was canceled in setup dialog");
      }
    }
    frame.applyState();
    if (started.listenFd() >= 0) {
      auto* notifier = new QSocketNotifier(started.listenFd(), QSocketNotifier::Read, &frame);
      QObject::connect(notifier, &QSocketNotifier::activated, &frame, [&] {
        if (started.takeRequests() > 0) {
          frame.showNormal();
          frame.raise();
          frame.activateWindow();
        }
      });
    }
    frame.show();
    exitCode = qapp.exec();
    frame.shutdown();
    worker.stop();
    if (app.state() & kConfigured) app.saveOptions();
  }
  int d = 0;
  const int trc = qelxsTerminateD(&d);
  if (trc != 0) {
    QELWU_TRACE("CQelwuApp::termSLM() qelxsTerminateD is failed = %d", trc);
    if (trc == QELXS_RC_SLM) QELWU_TRACE("CQelwuApp::termSLM() SLM error = %d", d);
  }
  QELWU_TRACE("[ QELWMUTL ] is ended");
  Trace::instance().close();
  return exitCode;
}
