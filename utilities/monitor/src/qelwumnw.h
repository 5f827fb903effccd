// qelwumnw.h - the monitoring utility's main window: the monitor lamp button, the error list
// (check boxes only for a local server, sorted by the time of the record's date), the retry
// lamp button and the result list, the menus, the monitoring timer, and the answers of the
// worker. Thin: the records, texts and state controls come from qelwuapp.h, every request goes
// to the worker.
//
// Threads: the window thread. The worker answers through the Sink calls on its own thread:
// replies are queued to the window thread; a result is queued too, and the worker waits until
// the window has shown it (or is closing), so each result is in the list before the next
// record starts. The window never holds a lock of the worker while it waits.
#pragma once

#include <QMainWindow>
#include <QPushButton>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "qelwuapp.h"

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QMenu;
class QAction;
class QComboBox;

namespace qelwu {

class ProgressDialog;

// A push button with a lamp at its left: red while on, green while off, drawn only while the
// button is enabled; then its caption, an icon and an extra text.
class LampButton : public QPushButton {
  Q_OBJECT
 public:
  explicit LampButton(QWidget* parent);
  void setLamp(bool on);
  bool lamp() const { return on_; }
  void setExtraText(const QString& t);
  const QString& extraText() const { return extra_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool on_ = false;
  QString extra_;
};

class Frame : public QMainWindow, public Sink {
  Q_OBJECT
 public:
  Frame(App& app, Worker& worker);
  ~Frame() override;

  // Sink: called on the worker's thread.
  void reply(int request, int rc, int detail) override;
  void result(const WorkResult& r) override;

  // The commands of the menus and buttons.
  void onMonitor();
  void onRetry();
  void onDelete();
  void onChangeDestination();
  void onSetup();
  void onSaveLog(const QString& path = QString());
  void onClearLog();
  // The state controls, from the application's state bits.
  void applyState();
  // Before the worker stops: results no longer wait for the window.
  void shutdown();

  // Questions and messages; tests replace them.
  std::function<bool(const QString&)> ask;
  std::function<void(const QString&)> tell;

  QTreeWidget* errorList() const { return errors_; }
  QTreeWidget* resultList() const { return results_; }
  LampButton* monitorButton() const { return monitorButton_; }
  LampButton* retryButton() const { return retryButton_; }
  QComboBox* folderBox() const { return folderBox_; }
  bool monitoring() const;
  bool retryRunning() const { return working_; }
  std::vector<ResultRow> resultRows() const { return resultRows_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void buildMenus();
  void layOut();
  void onReply(int request, int rc, int detail);
  void onErrorListReply(int rc, int detail);
  void onWorkFinished(int request, int rc, int detail);
  void showResult(const WorkResult& r);
  void fillErrorList();
  void sortRows();
  int checkedCount() const;
  void updateRetryButton();
  std::vector<DocInfo> takeChecked();
  void openFolderBox();
  void chooseFolder(int index);
  void stopMonitoring();
  void showError(int rc, int detail);
  void showPopup(const QPoint& at);

  App& app_;
  Worker& worker_;
  QTimer* timer_;
  LampButton* monitorButton_;
  LampButton* retryButton_;
  QTreeWidget* errors_;
  QTreeWidget* results_;
  QComboBox* folderBox_ = nullptr;
  QMenu* retryMenu_ = nullptr;
  QAction* monitorAction_ = nullptr;
  QAction* retryAction_ = nullptr;
  QAction* changeAction_ = nullptr;
  QAction* deleteAction_ = nullptr;
  QAction* setupAction_ = nullptr;
  QAction* saveLogAction_ = nullptr;
  QAction* clearLogAction_ = nullptr;
  ProgressDialog* progress_ = nullptr;
  std::map<uint32_t, DocInfo> rows_;  // the error list's records, by record number
  std::vector<ResultRow> resultRows_;
  StateControls controls_;
  bool oldestFirst_ = false;
  bool working_ = false;          // a retry or delete runs
  bool pendingChange_ = false;    // change destination waits for the folder list
  bool filling_ = false;

  // The hand-over of results from the worker.
  std::mutex handMu_;
  std::condition_variable handCv_;
  uint64_t posted_ = 0;   // guarded by handMu_
  uint64_t shown_ = 0;    // guarded by handMu_
  bool closing_ = false;  // guarded by handMu_
};

}  // namespace qelwu
