// qelwmshw.h - the Option sheet's window (caption 2000, pages 2000 to 2002 without an Apply
// button) and the registration comment dialog 2003. They show and forward: the pages' values
// and checks are QelwmOptionSheet's, the registrations QelwmFioPage's.
//
// Threads: GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>

#include "qelwmfio.h"
#include "qelwmsht.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

// Limits what the field accepts to max bytes of UTF-8 (not characters).
void qelwmLimitBytes(QLineEdit* field, int max);

// Dialog 2003 over one registration: its comment and "Use for folder creation", and "Register
// folders" (the cabinet's configuration) where the cabinet offers it.
class QelwmFioDescDialog : public QDialog {
 public:
  QelwmFioDescDialog(QWidget* owner, QelwmFioPage* page, uint32_t fioId);
  // OK: the comment and flag are stored in the registration.
  void accept() override;

 private:
  QelwmFioPage* page_;
  uint32_t fioId_;
  QLineEdit* comment_ = nullptr;
  QCheckBox* creation_ = nullptr;
};

class QelwmOptionSheetWindow : public QDialog {
 public:
  // options must outlive the window; its fioList is the list the registration page changes.
  QelwmOptionSheetWindow(QWidget* owner, QelwmOptions* options);
  // OK: the opened pages are checked and written into the record; a refused value shows its
  // message and the sheet stays open on its page.
  void accept() override;

  QTabWidget* tabs() const { return tabs_; }

 private:
  QWidget* buildParamPage();
  QWidget* buildStartPage();
  QWidget* buildRegistrationPage();
  void fillList();
  void selectionChanged();
  uint32_t selectedKey() const;
  void addCabinet();
  void deleteCabinet();
  void modifyCabinet();
  void resetCabinets();
  void saveComment();

  QelwmOptionSheet sheet_;
  QelwmFioPage page_;
  QTabWidget* tabs_ = nullptr;
  QLineEdit* edits_[8] = {};  // 2010, 2011, 2012, 2013, 2016, 2017, 2019, 2020
  QCheckBox* autoStart_ = nullptr;
  QCheckBox* startDTU_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* modify_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* add_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLineEdit* file_ = nullptr;
  QLineEdit* comment_ = nullptr;
};

// The Option command's sheet, modal over owner: greater than 0 when ended with OK (the record
// changed), 0 on Cancel.
int qelwmShowOptionSheet(QWidget* owner, QelwmOptions* options);
