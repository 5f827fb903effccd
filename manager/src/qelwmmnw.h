// qelwmmnw.h - the main window: the cabinet and folder views, the operation log, the menus and
// every command, the exit question, and the program's ways to end (window close and the
// signals of the session layer). It shows and forwards; the functional unit's life cycle is
// QelwmFuController's, the log is QelwmLogModel's.
//
// Threads: GUI thread only. The log model may be appended to from any thread; its changes reach
// the window as queued events.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qelreg.h"
#include "qelwmfu.h"
#include "qelwmlog.h"

class QAction;
class QListWidget;
class QMenu;
class QSplitter;
class QTreeWidget;
class QSocketNotifier;

class QelwmMainWindow : public QMainWindow, public QelwmFuView {
 public:
  // options, log and reg must outlive the window. calls: the life cycle's outside calls
  // (QelwmFuCalls::real() in the program, fakes in tests).
  QelwmMainWindow(QelwmOptions* options, QelwmLogModel* log, qelreg::Registry* reg,
                  QelwmFuCalls calls);
  ~QelwmMainWindow() override;

  // The end of construction: the start-up splash for splashMs (none when 0), FrameRect, show,
  // AutoStart and StartDTU (program start only).
  void startUp(const std::string& programDirectory, int splashMs);

  // The command handler: true when the command was handled.
  bool command(int id);
  // A signal asked the program to end: any dialog is closed first, then the shutdown path runs
  // without the exit question and the window closes.
  void endBySignal();
  // Watches a descriptor that becomes readable when a signal arrived (qelwsSignalFd).
  void watchSignals(int fd);
  // Watches the named event's socket: a later start brings this window forward.
  void watchForegroundRequests(int fd, std::function<int()> takeRequests);
  // The shutdown path of every end; safe to call twice.
  void shutdownForExit();

  QelwmFuController& fu() { return *fu_; }
  QAction* action(int id) const;
  QMenu* cabinetMenu() const { return cabinetMenu_; }
  QListWidget* logList() const { return logList_; }
  QTreeWidget* cabinetView() const { return cabinetView_; }
  QTreeWidget* folderView() const { return folderView_; }
  QMenu* folderPopup();  // the pop-up of the folder view (built on request)
  void refreshLog();

  // QelwmFuView
  void putMsg(const std::string& text) override;
  std::string text(int id) override;
  void menusChanged(const QelwmMenuState& state) override;
  bool confirmDuplicates(const std::vector<std::string>& lines) override;
  void showCabinets(bool initialisedOnly) override;
  void showFolders() override;
  void clearFolders() override;
  void startPauseTimer() override;
  void stopPauseTimer() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  void buildFioMenu();
  bool confirmExit();
  void saveLog();
  void clearLog();
  bool configFio(int id);
  int onOption();
  int logOn();
  int saveSettings();
  int loadSettings();
  void runDTU(const std::string& programDirectory);
  int runModal(QDialog* dialog);
  QAction* addCommand(QMenu* menu, int id, const QKeySequence& key = {});

  QelwmOptions* options_;
  QelwmLogModel* log_;
  qelreg::Registry* reg_;
  std::unique_ptr<QelwmFuController> fu_;
  QSplitter* split1004_ = nullptr;
  QSplitter* split1005_ = nullptr;
  QListWidget* logList_ = nullptr;
  QTreeWidget* cabinetView_ = nullptr;
  QTreeWidget* folderView_ = nullptr;
  QMenu* cabinetMenu_ = nullptr;
  QMenu* folderPopup_ = nullptr;
  QTimer pauseTimer_;
  std::map<int, QAction*> actions_;
  uint64_t logShownNext_ = 0;  // the log model's sequence number after the last line shown
  uint64_t logShownFirst_ = 0;
  int modalDepth_ = 0;
  bool ending_ = false;     // the shutdown path ran; the next close goes through unasked
  bool bySignal_ = false;
  QSocketNotifier* signalNotifier_ = nullptr;
  QSocketNotifier* foregroundNotifier_ = nullptr;
};
