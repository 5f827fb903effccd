// qelwmcpyopp.cpp - the options sheet.
#include "qelwmcpyopp.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qelwmcpybox.h"

namespace qelwmcpy {

// Shows two pages of option values for editing and hands edited values back only when the whole
// form passes its checks. The constructor fills the edits from values_, its own copy of what the
// caller passed in. accept() reads the edits back through read() into a scratch copy, and the
// first failure keeps the dialog open with values_ unchanged. Cancel goes to QDialog::reject, so
// values() then still returns what the sheet was opened with.
OptionSheet::OptionSheet(QWidget* parent, const OptionPages& values)
    : QDialog(parent), values_(values) {
  setObjectName("optionSheet");
  setWindowTitle(qtext(61267));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);

  auto number = [](QWidget* page, uint32_t v, const char* name) {
    auto* e = new QLineEdit(QString::number(v), page);
    e->setObjectName(name);
    // Ten digits are enough for the largest uint32_t, 4294967295. A longer number such as
    // 9999999999 still fits the edit, so readOptionNumber has to check for overflow.
    e->setMaxLength(10);
    e->setFixedWidth(90);
    return e;
  };

  auto* p102 = new QWidget(tabs_);
  p102->setObjectName("page102");
  auto* g102 = new QGridLayout(p102);
  g102->addWidget(new QLabel(qtext(61420), p102), 0, 0);
  interval_ = number(p102, values_.Interval, "edit1006");
  g102->addWidget(interval_, 0, 1);
  g102->addWidget(new QLabel(qtext(61421), p102), 0, 2);
  g102->setRowStretch(1, 1);
  g102->setColumnStretch(3, 1);
  tabs_->addTab(p102, qtext(61420));

  auto* p135 = new QWidget(tabs_);
  p135->setObjectName("page135");
  auto* g135 = new QGridLayout(p135);
  auto* folderLabel = new QLabel(qtext(61423), p135);
  folder_ = number(p135, values_.Folder, "edit1006");
  folderLabel->setVisible(false);  // the staging folder is fixed: nobody sets another
  folder_->setVisible(false);
  g135->addWidget(folderLabel, 0, 0);
  g135->addWidget(folder_, 0, 1);
  g135->addWidget(new QLabel(qtext(61424), p135), 1, 0);
  timeOut_ = number(p135, values_.TimeOut, "edit1007");
  g135->addWidget(timeOut_, 1, 1);
  g135->addWidget(new QLabel(qtext(61421), p135), 1, 2);
  g135->addWidget(new QLabel(qtext(61425), p135), 2, 0);
  log_ = number(p135, values_.Log, "edit1008");
  g135->addWidget(log_, 2, 1);
  showDM_ = new QCheckBox(qtext(61426), p135);
  showDM_->setObjectName("check1025");
  showDM_->setChecked(values_.ShowDM != 0);
  g135->addWidget(showDM_, 3, 0, 1, 4);
  auto* note = new QLabel(qtext(61427), p135);
  note->setWordWrap(true);
  g135->addWidget(note, 4, 0, 1, 4);
  g135->setRowStretch(5, 1);
  g135->setColumnStretch(3, 1);
  tabs_->addTab(p135, qtext(61422));

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(qtext(61416), QDialogButtonBox::AcceptRole)->setObjectName("ok");
  buttons->addButton(qtext(61417), QDialogButtonBox::RejectRole)->setObjectName("cancel");
  // accept is virtual, so this pointer to the base member still runs OptionSheet::accept, and OK
  // cannot pass the checks by.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(420, 260);
}

bool OptionSheet::read(QLineEdit* edit, OptionRange range, uint32_t* value) {
  switch (readOptionNumber(edit->text().toStdString(), range, value)) {
    case NumberCheck::Ok:
      return true;
    case NumberCheck::NotANumber:
      showBox(this, qtext(61429), QMessageBox::Ok, QMessageBox::Warning);
      break;
    case NumberCheck::OutOfRange:
      showBox(this, fillNumbers(qtext(61428), {range.low, range.high}), QMessageBox::Ok,
              QMessageBox::Warning);
      break;
  }
  // The page of the edit comes forward with the focus on it.
  for (int i = 0; i < tabs_->count(); ++i)
    if (tabs_->widget(i)->isAncestorOf(edit)) tabs_->setCurrentIndex(i);
  // The focus is set after the page has been brought forward, because an edit on a hidden page
  // cannot take it at once.
  edit->setFocus();
  edit->selectAll();
  return false;
}

void OptionSheet::accept() {
  // Work on a copy: if the log value fails after the interval has passed, values_ must not keep
  // half of the input.
  OptionPages v = values_;
  if (!read(interval_, kIntervalRange, &v.Interval)) return;
  if (!read(folder_, kFolderRange, &v.Folder)) return;
  if (!read(timeOut_, kTimeOutRange, &v.TimeOut)) return;
  if (!read(log_, kLogRange, &v.Log)) return;
  v.ShowDM = showDM_->isChecked() ? 1 : 0;
  // Stored before the base call closes the sheet, so that values() is already current when the
  // caller learns of the acceptance.
  values_ = v;
  QDialog::accept();
}

}  // namespace qelwmcpy
