// qelwmcpymain.cpp - the document transfer utility qelwmcpy: the application starts (one
// instance per account, the settings, the document manager check, the worker), the main frame
// shows the definitions and the log, and every end (the window closed and the question
// answered, the end of the desktop session, SIGTERM or SIGINT) waits for the worker and the
// browse threads before the exit saves everything.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "qelreg.h"
#include "qelwmcpyapp.h"
#include "qelwmcpybox.h"
#include "qelwmcpybrw.h"
#include "qelwmcpymnw.h"
#include "qelwmcpyrc.h"
#include "qelwmcpytrc.h"

namespace {

// The engine and the settings are made before the frame: until the frame takes over, status
// texts go to the trace and rows are dropped (the engine traces each row already). Set before
// the worker starts and cleared after it has ended, so the pointers never change under it.
struct Forward : qelwmcpy::EngineObserver, qelwmcpy::LogSink {
  qelwmcpy::EngineObserver* observer = nullptr;
  qelwmcpy::LogSink* log = nullptr;
  qelwmcpy::TraceObserver fallback;

  qelwmcpy::EngineObserver& to() { return observer != nullptr ? *observer : fallback; }
  void SetStatus(const std::string& t) override { to().SetStatus(t); }
  void SelectTransfer(size_t i, const qelwmcpy::TransferInfo& d) override { to().SelectTransfer(i, d); }
  void DeSelectTransfer(size_t i, const qelwmcpy::TransferInfo& d) override { to().DeSelectTransfer(i, d); }
  void DeSelectAllTransfer() override { to().DeSelectAllTransfer(); }
  void SetTransferImage(size_t i, const qelwmcpy::TransferInfo& d, int image) override {
    to().SetTransferImage(i, d, image);
  }
  void RequestDefinition() override { to().RequestDefinition(); }
  void AddLog(const qelwmcpy::LogRow& row) override {
    if (log != nullptr) log->AddLog(row);
  }
};

// SIGTERM and SIGINT write a byte that the frame's notifier reads.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display the utility runs offscreen, as it does under the document manager's run.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qapp(argc, argv);

  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }

  Forward forward;
  qelwmcpy::MainFrame* frameForMessages = nullptr;
  // The application's messages (the check's 61358 and 61359) are boxes shown from the event
  // loop, so the start never waits for the operator.
  qelwmcpy::App app(qelreg::Registry::machine(), forward, forward, [&frameForMessages](const std::string& text) {
    const QString t = QString::fromStdString(text);
    QTimer::singleShot(0, [t, &frameForMessages] {
      qelwmcpy::showBox(frameForMessages, t, QMessageBox::Ok, QMessageBox::Information);
    });
  });
  qelwmcpy::BrowseCalls& calls = qelwmcpy::BrowseCalls::real();
  qelwmcpy::Browser browser(
      calls, app.control().threadCount, app.control().localHFU,
      [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); },
      qelwmcpy::RCtoString);
  qelwmcpy::FrameCalls frameCalls = qelwmcpy::FrameCalls::real();
  frameCalls.checkDocumentManager = [&app] { return app.ConfirmTORVANEFUExecuting(); };
  frameCalls.loadDocumentManagerList = [&app](std::vector<qelwmcpy::DocumentManagerInfo>* out) {
    const bool ok = app.LoadDocumentManagerList() == 0;
    *out = app.documentManagerFolders();
    return ok;
  };
  auto frame = std::make_unique<qelwmcpy::MainFrame>(app.settings(), app.control(), browser, calls,
                                                     frameCalls);
  frameForMessages = frame.get();
  forward.observer = &frame->observer();
  forward.log = &frame->logSink();
  // The frame's creation starts the client library; without it the program ends.
  if (!frame->create()) return 1;
  int detail = 0;

  switch (app.InitInstance()) {
    case qelwmcpy::App::Start::SecondInstance:
      forward.observer = nullptr;
      forward.log = nullptr;
      qelxsTerminateD(&detail);
      return 0;
    case qelwmcpy::App::Start::Failed:
      app.ExitInstance();
      qelxsTerminateD(&detail);
      return 1;
    case qelwmcpy::App::Start::Started:
      break;
  }
  frame->restorePlacement();
  browser.setDocumentManagerFolders(app.documentManagerFolders());
  frame->refreshTransfer(false);
  frame->watchForegroundRequests(app.instanceEvent().listenFd(),
                                 [&app] { return app.instanceEvent().takeRequests(); });
  frame->watchSignals(signalPipe[0]);
  frame->show();
  const int rc = qapp.exec();

  // Every worker and browse thread has ended (the frame waited for them): the exit saves.
  const int exitRc = app.ExitInstance();
  qelxsTerminateD(&detail);  // the frame's own start of the client library
  forward.observer = nullptr;
  forward.log = nullptr;
  frameForMessages = nullptr;
  frame.reset();
  return rc != 0 ? rc : exitRc;
}
