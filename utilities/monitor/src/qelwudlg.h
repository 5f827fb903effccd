// qelwudlg.h - the monitoring utility's dialogs: the set-up (local or remote server, host name,
// interval), the server selection with its search thread, and the progress of a retry or
// delete with its Cancel. Thin: the set-up's check is qelwu::checkSetup.
//
// Threads: the window thread; the server dialog's search runs on a thread of its own that
// only hands its result back to the dialog, which closes only once that thread has ended.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <thread>

#include "qelwuapp.h"

class QLineEdit;
class QRadioButton;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QLabel;

namespace qelwu {

class SetupDialog : public QDialog {
  Q_OBJECT
 public:
  SetupDialog(const Options& opt, QWidget* parent);
  const Options& result() const { return result_; }
  // Tests: what OK would check, as the controls stand.
  SetupInput input() const;
  void accept() override;

 private:
  void syncEnabled();
  void search();

  Options old_;
  Options result_;
  bool picked_ = false;
  SLMID pickedId_{};
  QRadioButton* local_;
  QRadioButton* remote_;
  QLineEdit* host_;
  QPushButton* searchButton_;
  QSpinBox* interval_;
};

class ServerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ServerDialog(QWidget* parent);
  ~ServerDialog() override;
  // The chosen unit (valid after OK).
  const QelxsSearchEntry& chosen() const { return chosen_; }
  void accept() override;
  void reject() override;

 private:
  void showResult(int rc, int detail, std::vector<QelxsSearchEntry> found);

  QTreeWidget* list_;
  QPushButton* ok_;
  std::thread search_;
  std::vector<QelxsSearchEntry> rows_;
  QelxsSearchEntry chosen_{};
};

// The progress of a retry or delete of two or more records; Cancel calls onCancel and closes.
class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressDialog(int operation, std::function<void()> onCancel, QWidget* parent);
  void reject() override;

 private:
  std::function<void()> onCancel_;
};

}  // namespace qelwu
