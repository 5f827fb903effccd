// qelwmcpyapp.h - the application of the document transfer utility, Qt-free: one instance per
// account, the trace, the settings and the document manager's folder list, the check that the
// document manager runs and answers, the client library's time-out, the worker, and the exit
// that stops the worker and saves everything.
//
// Used by one thread (the program's main thread, later the GUI thread); the worker it starts
// reaches the settings, the control words and the observer from its own thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelreg.h"
#include "qelsysevt.h"
#include "qelwmcpyeng.h"
#include "qelwmcpylog.h"
#include "qelwmcpymdl.h"
#include "qelwmcpyobs.h"
#include "qelwmcpywrk.h"

namespace qelwmcpy {

// The single-instance event of the utility, and the document manager's running marker.
inline constexpr const char* kDtuEventName = "TORVANE_Varnok_Document_Manager_DTU_Started";
inline constexpr const char* kManagerEventName = "TORVANE_Pellum_DocumentManager_Started";

// Results of the document manager check.
enum : int { kManagerAnswers = 0, kManagerNotRunning = 264, kManagerNotAnswering = 4388 };

class App {
 public:
  enum class Start {
    Started,         // the worker runs (the transfer on or off, after the check)
    SecondInstance,  // another instance runs: it was asked to come forward; end at once
    Failed,          // the event or the client library could not be had; end
  };

  // tell shows a message to the operator (the windows' message box later); by default the
  // text is written to standard error. Every message is traced as well. log and observer
  // must outlive the application.
  App(qelreg::Registry& reg, LogSink& log, EngineObserver& observer,
      std::function<void(const std::string&)> tell = {});
  ~App();

  Start InitInstance();
  // Stops the worker (cutting a pending request short), ends the client library and saves the
  // definitions, servers and options; without a completed start it saves nothing. 0.
  int ExitInstance();

  // 0 the document manager answers; 264 its running marker is missing; 4388 its capability
  // query fails. Shows message 61358 or 61359 for the failures.
  int ConfirmTORVANEFUExecuting();
  // Replaces the document manager's folder list; 0, or 1 (the list is left as it was).
  int LoadDocumentManagerList();
  std::vector<DocumentManagerInfo> documentManagerFolders() const { return dmFolders_; }

  Settings& settings() { return settings_; }
  WorkerControl& control() { return control_; }
  int startCheck() const { return startCheck_; }
  // The single-instance event; its listenFd() becomes readable when a later start asks this
  // instance to come forward.
  qelsys::NamedEvent& instanceEvent() { return event_; }
  // The main window's title: "Quarrix Varnok - Document Transfer Utility".
  static std::string title();

 private:
  void message(int id);

  qelreg::Registry& reg_;
  EngineObserver& observer_;
  std::function<void(const std::string&)> tell_;
  Settings settings_;
  WorkerControl control_;
  Engine engine_;
  std::unique_ptr<Worker> worker_;
  qelsys::NamedEvent event_;
  std::vector<DocumentManagerInfo> dmFolders_;
  int startCheck_ = kManagerNotRunning;
  bool libraryStarted_ = false;
  bool started_ = false;
};

}  // namespace qelwmcpy
