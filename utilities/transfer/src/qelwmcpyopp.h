// qelwmcpyopp.h - the options sheet: the pages "Transfer Interval" (102) and "Advanced" (135).
// OK checks every edit against its range; a value out of range or not a number shows the
// range message, puts the focus on that edit and keeps the sheet open. The system-folder edit
// of page 135 stays hidden in both languages (the staging folder is fixed); its value is
// exchanged all the same. GUI thread only.
#pragma once

#include <QDialog>

#include "qelwmcpyopt.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace qelwmcpy {

class OptionSheet : public QDialog {
 public:
  OptionSheet(QWidget* parent, const OptionPages& values);
  const OptionPages& values() const { return values_; }
  QLineEdit* intervalEdit() const { return interval_; }
  QLineEdit* folderEdit() const { return folder_; }
  QLineEdit* timeOutEdit() const { return timeOut_; }
  QLineEdit* logEdit() const { return log_; }
  QCheckBox* showDMBox() const { return showDM_; }
  QTabWidget* pages() const { return tabs_; }

  void accept() override;

 private:
  bool read(QLineEdit* edit, OptionRange range, uint32_t* value);

  OptionPages values_;
  QTabWidget* tabs_ = nullptr;
  QLineEdit* interval_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLineEdit* timeOut_ = nullptr;
  QLineEdit* log_ = nullptr;
  QCheckBox* showDM_ = nullptr;
};

}  // namespace qelwmcpy
