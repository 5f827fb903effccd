// qelwmlgw.h - the log dialog 3000 and the trace dialog 4000. They show and forward; the test
// of a file name and what OK stores are qelwmlgd.h's. The program carries the trace dialog but
// no command opens it.
//
// Threads: GUI thread only.
#pragma once

#include <QDialog>

#include "qelwmopt.h"

class QComboBox;
class QLineEdit;

class QelwmLogDialog : public QDialog {
 public:
  // trace: dialog 4000 (tracePath, traceDialogLevel) instead of 3000 (logPath).
  QelwmLogDialog(QWidget* owner, QelwmOptions* options, bool trace);
  void accept() override;

 private:
  void find();

  QelwmOptions* options_;
  bool trace_;
  QLineEdit* name_ = nullptr;
  QComboBox* level_ = nullptr;
};

// 1 when a new log file name was stored in logPath, 0 on Cancel; modal over owner.
int qelwmLogDialog(QWidget* owner, QelwmOptions* options);
// The same for the trace file and level.
int qelwmTraceDialog(QWidget* owner, QelwmOptions* options);
