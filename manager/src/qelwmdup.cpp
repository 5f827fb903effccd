// qelwmdup.cpp - dialog 6000 (duplicate folder IDs): OK goes on, Cancel ends the start.
#include "qelwmdup.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "qelwmtxt.h"

namespace {
// Builds dialog 6000 from string-table texts and the caller's lines, shown in the order given. OK
// and Cancel are wired to accept and reject, so the result of running the dialog tells the caller
// whether to go on.
QString dupText(int id) { return QString::fromStdString(kQelwmStrings.text(id)); }
}  // namespace

QelwmDuplicateDialog::QelwmDuplicateDialog(QWidget* owner, const std::vector<std::string>& lines)
    : QDialog(owner) {
  setObjectName("dialog6000");
  setWindowTitle(dupText(6000));
  // Labels, list and buttons have the dialog as parent, so Qt deletes them with it.
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel(dupText(6002), this));
  texts->addWidget(new QLabel(dupText(6003), this));
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  list_ = new QListWidget(this);
  list_->setObjectName("list6001");
  for (const std::string& l : lines) list_->addItem(QString::fromStdString(l));
  // Room for about 60 average characters in the list's own font, so the width follows the user's
  // font size.
  list_->setMinimumWidth(list_->fontMetrics().averageCharWidth() * 60);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  layout->addWidget(new QLabel(dupText(6004), this));
  layout->addWidget(buttons);
  // Enter therefore goes on with the start.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Ok)->setFocus();
}
