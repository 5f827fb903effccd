// qelwmcpymnw.h - the main frame of the transfer utility: the transfer list over the log in a
// splitter, the status bar, the menus and every command, the menu-state rules, and the ways to
// end (the close with its question, the end of the desktop session, SIGTERM).
//
// It is also the engine's observer and the log's sink: the worker and the browse threads call
// them from their own threads, and every call reaches the windows as a queued call on the GUI
// thread; the worker's request for a definition opens the definition dialog on the GUI thread
// while the worker waits for the answer. Apart from those two objects: GUI thread only.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "qelwmcpybrw.h"
#include "qelwmcpylgv.h"
#include "qelwmcpylog.h"
#include "qelwmcpymdl.h"
#include "qelwmcpymnu.h"
#include "qelwmcpyobs.h"
#include "qelwmcpysrt.h"

class QAction;
class QDialog;
class QMenu;
class QSocketNotifier;
class QSplitter;
class QTreeWidget;

namespace qelwmcpy {

// What the frame calls outside itself; real() fills the client library's three calls, the
// program adds the document-manager check and the folder list.
struct FrameCalls {
  std::function<int(int* detail)> initialize;           // qelxsInitializeD
  std::function<void(int seconds)> setTimeOut;          // qelxsSetTimeOut
  std::function<void()> forceClose;                     // qelxsForceClose
  std::function<int()> checkDocumentManager;  // 0, 264 or 4388; shows its messages (null: 0)
  std::function<bool(std::vector<DocumentManagerInfo>*)> loadDocumentManagerList;  // null: kept
  static FrameCalls real();
};

class MainFrame : public QMainWindow {
 public:
  // Every reference must outlive the frame; the worker must have ended before the frame goes.
  MainFrame(Settings& settings, WorkerControl& control, Browser& browser, BrowseCalls& calls,
            FrameCalls frameCalls);
  ~MainFrame() override;

  // The rest of the creation: qelxsInitializeD. False when the client library could not be
  // started (for 10000 a message says so): the program ends.
  bool create();
  // The saved window placement (when none of its coordinates is -1) and splitter height, once
  // the options are loaded.
  void restorePlacement();

  // Safe from any thread: calls become queued calls on the GUI thread.
  EngineObserver& observer();
  LogSink& logSink();

  // Runs a command when the menu-state rules offer it; true when it ran.
  bool command(int id);
  QAction* action(int id) const;
  QMenu* transferPopup() const { return popup_; }
  QTreeWidget* listView() const { return listView_; }
  QTreeWidget* logView() const { return logView_; }
  const LogRows& logRows() const { return rows_; }
  MenuInput menuInput() const;
  void updateMenus();

  // The transfer list rebuilt from the settings (the column widths kept). With no definitions
  // the transfer is switched off, except at start, where the check that follows decides.
  void refreshTransfer(bool switchOffWhenEmpty = true);
  // The end of the desktop session or a signal: any dialog is closed first, then the steps of
  // Close without the question; the frame closes once every worker and browse thread ended.
  void endSession();
  void watchSignals(int fd);
  void watchForegroundRequests(int fd, std::function<int()> takeRequests);
  bool exiting() const { return exiting_; }

  // The definition dialog, modal: add mode (edited -1) or properties mode.
  void openDefinitionDialog(int edited);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Queued;
  friend class Queued;

  void buildMenus();
  QAction* addCommand(QMenu* menu, int id, const QKeySequence& key = {});
  int runModal(QDialog* dialog);
  void beginExit();
  void tick();
  std::vector<int> selectedRows() const;
  void appendLog(const LogLine& line);
  void restart();
  void deleteTransfers();
  void setState(int state);
  void optionSetting();
  void saveLog();
  void clearLog();
  void openV11();
  void openDefinitions();
  void saveDefinitions();
  void sortColumn(int column);
  void openFromList();
  void about();

  Settings& settings_;
  WorkerControl& control_;
  Browser& browser_;
  BrowseCalls& calls_;
  FrameCalls frameCalls_;
  std::unique_ptr<Queued> queued_;
  QSplitter* splitter_ = nullptr;
  QTreeWidget* listView_ = nullptr;
  QTreeWidget* logView_ = nullptr;
  QMenu* popup_ = nullptr;
  std::map<int, QAction*> actions_;
  LogRows rows_;
  SortDirections sort_;
  int columnWidths_[5] = {230, 130, 170, 100, 100};  // the defaults, then the control's
  bool built_ = false;
  QTimer closeTimer_;
  QTimer menuTimer_;
  int modalDepth_ = 0;
  bool exiting_ = false;       // steps 2 to 6 of Close ran; the timer waits for the threads
  bool closeAllowed_ = false;  // the threads have ended: the next close goes through
  QSocketNotifier* signalNotifier_ = nullptr;
  QSocketNotifier* foregroundNotifier_ = nullptr;
};

}  // namespace qelwmcpy
