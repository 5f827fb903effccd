// qelwmfu.h - the functional unit's life cycle as the document manager drives it, free of any
// window: start (the description record, qelwjInit, the folder list, qelwuInitFU, the post to
// session control, qelwsStartFU, each failure undone in reverse order and logged), pause (stop
// publishing, then poll the session count until it is 0, then terminate), shutdown, and the
// menu states that follow them. The document manager's main window and the state machine's
// test host both drive their unit through it.
//
// Threads: every call on one thread (the GUI thread of the program), while no other thread
// changes the options record or the lists. The view's calls are made on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qelwfiol.h"
#include "qelwffld.h"
#include "qelwmopt.h"
#include "qelwu.h"

// Menu items whose state the life cycle sets.
enum : int {
  QELWM_ID_RUN = 501,
  QELWM_ID_START = 502,
  QELWM_ID_PAUSE = 503,
  QELWM_ID_SHUTDOWN = 504,
  QELWM_ID_OPTION_MENU = 507,
  QELWM_ID_OPTION = 508,
  QELWM_ID_CABINETS = 524,
  QELWM_ID_SAVE_SETTINGS = 528,
  QELWM_ID_LOAD_SETTINGS = 529
};

enum class QelwmMoment { Built, StartBegins, StartSucceeds, StartFails, Pause, PauseCompletes,
                         Shutdown };

// The enabled state of the items above, changed only by the table of moments.
class QelwmMenuState {
 public:
  QelwmMenuState();
  void apply(QelwmMoment moment, bool registryUsable);
  bool enabled(int id) const;
  void setEnabled(int id, bool on);  // for the option sheet's first success (502)
  static const std::vector<int>& items();

 private:
  std::vector<std::pair<int, bool>> state_;
};

// Texts the life cycle logs (the document manager's string table).
enum : int {
  QELWM_TXT_STARTED = 440,
  QELWM_TXT_START_FAILED = 441,
  QELWM_TXT_STOPPED = 442,
  QELWM_TXT_START_CANCELLED = 443
};

// What the life cycle asks of its window (or of a host without one).
class QelwmFuView {
 public:
  virtual ~QelwmFuView() = default;
  virtual void putMsg(const std::string& text) = 0;   // one operation-log line (qelwmPutMsg)
  virtual std::string text(int id) = 0;               // a text of the string table
  virtual void menusChanged(const QelwmMenuState&) {}
  // Dialog 6000 over the duplicate folders: true to go on (OK), false to cancel.
  virtual bool confirmDuplicates(const std::vector<std::string>&) { return true; }
  // The cabinet view: initialised cabinets only (after a start) or every cabinet not skipped.
  virtual void showCabinets(bool /*initialisedOnly*/) {}
  virtual void showFolders() {}   // refill the folder view from the folder list
  virtual void clearFolders() {}  // empty the folder view
  virtual void startPauseTimer() {}  // every 5000 ms: checkSessions()
  virtual void stopPauseTimer() {}
};

// The outside calls of a start and stop, each replaceable in tests. Defaults are the real ones.
struct QelwmFuCalls {
  std::function<int(const QelwmOptions&, std::vector<uint8_t>*)> makeFUDR;
  std::function<int(QelwmOptions*)> jInit;
  std::function<void()> jTerm;
  std::function<int(QelwSessionProc, const uint8_t*, const QelwEndpointList*,
                    QelwMessageCallback)> uInit;
  std::function<int()> post;
  std::function<int(const uint8_t*, uint16_t, uint32_t*)> startFU;
  std::function<void()> stopFU;
  std::function<void()> uTerm;
  std::function<int()> sessionCount;
  QelwSessionProc proc = nullptr;            // null: qelwjSessionProc
  QelwMessageCallback callback = nullptr;    // null: qelwmFUMessage
  static QelwmFuCalls real();
};

// The folder list's build from every initialised cabinet: the first cabinet in the list's order
// that offers a folder number keeps it; each later one is named in *duplicates as
// "FolderID = <n>  [<comment>]". Owner and comment lengths from a cabinet are clamped to 0..1024.
void qelwmCollectFolders(QelwfFioList& fioList, QelwfFolderList& folderList,
                         std::vector<std::string>* duplicates);

class QelwmFuController {
 public:
  // options must outlive the controller; its fioList, folderList and endpointList are set.
  QelwmFuController(QelwmOptions* options, QelwmFuView* view, QelwmFuCalls calls);
  ~QelwmFuController();  // shuts a running unit down
  QelwmFuController(const QelwmFuController&) = delete;
  QelwmFuController& operator=(const QelwmFuController&) = delete;

  int start();          // 1 when the unit runs, 0 when the start failed or was cancelled
  int pause();          // 1
  void checkSessions(); // the pause timer's tick
  int shutdown();       // 1
  void startErrorMsg(int rc);  // a repository cabinet's text for a result of qelwjInit

  bool running() const { return options_->running != 0; }
  bool pausing() const { return pausing_; }
  const QelwmMenuState& menus() const { return menus_; }
  QelwmMenuState& menus() { return menus_; }
  // The menus of a just-built window.
  void built();
  // After a start that returned 0: the step that failed ("FUDR", "qelwjInit", "folder list",
  // "qelwuInitFU", "qelwiPutMSGtoSessionControl", "qelwsStartFU") and its result.
  const char* failedStep() const { return failedStep_; }
  int failedResult() const { return failedResult_; }

 private:
  void fail(const char* step, int rc, int textId);
  void freeFUDR();

  QelwmOptions* options_;
  QelwmFuView* view_;
  QelwmFuCalls calls_;
  QelwmMenuState menus_;
  std::vector<uint8_t> fudr_;
  bool pausing_ = false;
  bool uInit_ = false;
  const char* failedStep_ = "";
  int failedResult_ = 0;
};
