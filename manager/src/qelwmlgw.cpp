// qelwmlgw.cpp - the log and trace dialogs.
#include "qelwmlgw.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

#include "qeluifield.h"
#include "qelwmbox.h"
#include "qelwmlgd.h"
#include "qelwmshw.h"
#include "qelwmtxt.h"

namespace {

// One dialog class serves both the log and the trace file, with the flag given at construction
// choosing texts, fields and checks. The constructor fills the controls from the options record,
// and accept() passes the input to the model, which writes to the record only if it takes the
// name. The record is held by pointer and must outlive the dialog.
QString qtext(int id) { return QString::fromStdString(kQelwmStrings.text(id)); }

}  // namespace

QelwmLogDialog::QelwmLogDialog(QWidget* owner, QelwmOptions* options, bool trace)
    : QDialog(owner), options_(options), trace_(trace) {
  // Text numbers and object names are offsets from this base: the name field is edit3005 or
  // edit4005.
  const int base = trace ? 4000 : 3000;
  setObjectName(QString("dialog%1").arg(base));
  setWindowTitle(qtext(base));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(qtext(base + 1), this));
  auto* row = new QHBoxLayout;
  name_ = new QLineEdit(this);
  name_->setObjectName(QString("edit%1").arg(base + 5));
  qelwmLimitBytes(name_, 260);
  qelui::fitWide(name_);
  const char* path = trace ? options->tracePath : options->logPath;
  // The length is bounded at 261, so the read stays inside the field even if no terminator is
  // found.
  name_->setText(QString::fromUtf8(path, static_cast<int>(strnlen(path, 261))));
  auto* findButton = new QPushButton(qtext(base + 6), this);
  findButton->setObjectName(QString("button%1").arg(base + 6));
  // Otherwise Enter in the name field could press this button instead of OK.
  findButton->setAutoDefault(false);
  connect(findButton, &QPushButton::clicked, this, [this] { find(); });
  row->addWidget(name_);
  row->addWidget(findButton);
  layout->addLayout(row);
  if (trace) {
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(new QLabel(qtext(4007), this));
    level_ = new QComboBox(this);
    level_->setObjectName("combo4007");
    for (int i = 1; i <= 4; ++i) level_->addItem(QString::number(i), i);
    // Entries start at index 0 and levels at 1; an unset level 0 is read as 4 and selects index 3.
    level_->setCurrentIndex(qelwmTraceDialogLevel(*options) - 1);
    levelRow->addWidget(level_);
    levelRow->addStretch();
    layout->addLayout(levelRow);
    const bool editable = qelwmTracePathEditable(*options);
    name_->setEnabled(editable);
    findButton->setEnabled(editable);
  }
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setObjectName("button1");
  box->button(QDialogButtonBox::Cancel)->setObjectName("button2");
  // accept() is virtual, so this connection reaches the override below and its checks.
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box);
}

// AnyFile lets the user name a file that does not exist yet. The choice only fills the name field;
// it is tested when OK is pressed.
void QelwmLogDialog::find() {
  QFileDialog dialog(this);
  dialog.setObjectName("findDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  QelwmModalScope scope;
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    name_->setText(dialog.selectedFiles().first());
}

void QelwmLogDialog::accept() {
  const std::string name = name_->text().toUtf8().toStdString();
  // level_ exists only in the trace dialog, so it may be used only on this branch.
  const int refused = trace_ ? qelwmAcceptTracePath(name, level_->currentData().toInt(), options_)
                             : qelwmAcceptLogPath(name, options_);
  if (refused != 0) {
    qelwmShowMessage(this, QELWM_TXT_INPUT_ERROR, refused, QMessageBox::Ok, QMessageBox::NoIcon);
    // Returning without the base accept() keeps the dialog open for another try.
    return;
  }
  QDialog::accept();
}

int qelwmLogDialog(QWidget* owner, QelwmOptions* options) {
  QelwmLogDialog dialog(owner, options, false);
  QelwmModalScope scope;
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

int qelwmTraceDialog(QWidget* owner, QelwmOptions* options) {
  QelwmLogDialog dialog(owner, options, true);
  QelwmModalScope scope;
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}
