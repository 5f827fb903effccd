// qelnqxdlg.cpp - logon dialog 101 and folder list dialog 400 of the version-8 repository
// cabinet: they show the models' fields, forward the buttons and show the models' messages.
// Run on the thread that owns the windows.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <optional>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qeldf.h"
#include "qeldfutil.h"
#include "qelnctxt.h"
#include "qelnqxlgn.h"
#include "qelnqxtxt.h"
#include "qelnqxui.h"
#include "qelwl.h"
#include "qelwqbox.h"

namespace qelnqx {

using qelnc::formatText;
using qelnc::newFolder;

namespace {

constexpr const char* kModule = "qelnqxdlg";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Whether a modal window can be answered here: an application object of widgets, a platform
// with a screen somebody looks at, and the thread that owns the windows.
bool canAsk() {
  QCoreApplication* app = QCoreApplication::instance();
  if (qobject_cast<QApplication*>(app) == nullptr) return false;
  if (QThread::currentThread() != app->thread()) return false;
  return QGuiApplication::platformName() != QLatin1String("offscreen");
}

QWidget* ownerWidget(intptr_t owner) { return reinterpret_cast<QWidget*>(owner); }

}  // namespace

int showLogonDialog(QelncOptions* settings, intptr_t owner) {
  LogonModel model(*settings);
  QDialog dlg(ownerWidget(owner));
  dlg.setObjectName("dialog101");
  dlg.setWindowTitle(q(text(QELNQX_IDS_LOGON_TITLE)));
  auto* form = new QFormLayout;
  auto* server = new QComboBox(&dlg);
  server->setObjectName("server1003");
  for (const std::string& s : model.servers()) server->addItem(q(s));
  server->setCurrentIndex(model.selected());
  auto* user = new QLineEdit(q(model.user()), &dlg);
  user->setObjectName("user1004");
  user->setMaxLength(static_cast<int>(kUserMax));
  auto* password = new QLineEdit(q(model.password()), &dlg);
  password->setObjectName("password1005");
  password->setEchoMode(QLineEdit::Password);
  password->setMaxLength(static_cast<int>(kPasswordMax));
  form->addRow(q(text(QELNC_IDS_LOGON_SERVER)), server);
  form->addRow(q(text(QELNC_IDS_LOGON_USER)), user);
  form->addRow(q(text(QELNC_IDS_LOGON_PASSWORD)), password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addLayout(form);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  auto refresh = [&] {
    model.select(server->currentIndex());
    model.setUser(user->text().toStdString());
    model.setPassword(password->text().toStdString());
    ok->setEnabled(model.okEnabled());
  };
  QObject::connect(server, &QComboBox::currentIndexChanged, &dlg, refresh);
  QObject::connect(user, &QLineEdit::textChanged, &dlg, refresh);
  QObject::connect(password, &QLineEdit::textChanged, &dlg, refresh);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    refresh();
    std::string message;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const LogonModel::Outcome outcome = model.submit(settings, &message);
    QApplication::restoreOverrideCursor();
    if (outcome == LogonModel::Outcome::Refused) {
      QMessageBox::critical(&dlg, dlg.windowTitle(), q(message));
      return;  // the dialog stays open
    }
    if (outcome == LogonModel::Outcome::Warning) {
      QMessageBox::information(&dlg, dlg.windowTitle(), q(message));
    }
    dlg.accept();
  });
  refresh();
  (model.focusField() == 1 ? user : password)->setFocus();
  const int result = dlg.exec() == QDialog::Accepted ? QELDF_RC_OK : QELDF_RC_LOGON_CANCELLED;
  password->clear();
  return result;
}

int runLogonDialog(QelncOptions* settings, intptr_t owner) {
  if (!canAsk()) {
    QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_FAILURE,
                "logon dialog: nobody can answer here, the logon is cancelled");
    return QELDF_RC_LOGON_CANCELLED;
  }
  return showLogonDialog(settings, owner);
}


int runFolderListDialog(intptr_t owner, QelncOptions* settings, QelncFolderList* list) {
  QCoreApplication* app = QCoreApplication::instance();
  if (qobject_cast<QApplication*>(app) == nullptr || QThread::currentThread() != app->thread()) {
    return 0;
  }
  QDialog dlg(ownerWidget(owner));
  dlg.setObjectName("dialog400");
  dlg.setWindowTitle(q(text(QELNQX_IDS_TITLE)));
  auto* tree = new QTreeWidget(&dlg);
  tree->setObjectName("list401");
  tree->setRootIsDecorated(false);
  tree->setHeaderLabels({q(text(QELNC_IDS_COL_ID)), q(text(QELNC_IDS_COL_NAME)),
                         q(text(QELNC_IDS_COL_ITEM))});
  tree->header()->resizeSection(0, 70);
  tree->header()->resizeSection(1, 150);
  tree->header()->resizeSection(2, 160);
  auto fill = [&] {
    tree->clear();
    for (const auto& [id, r] : list->folders()) {
      auto* row = new QTreeWidgetItem(tree);
      row->setText(0, QString::number(id));
      row->setText(1, q(r.folderName));
      row->setText(2, q(r.fldQxItemId));
      row->setData(0, Qt::UserRole, id);
    }
  };
  auto* add = new QPushButton(q(text(QELNC_IDS_LBL_ADD)), &dlg);
  add->setObjectName("add402");
  auto* del = new QPushButton(q(text(QELNC_IDS_DELETE)), &dlg);
  del->setObjectName("delete403");
  auto* modify = new QPushButton(q(text(QELNC_IDS_LBL_MODIFY)), &dlg);
  modify->setObjectName("modify404");
  auto* close = new QPushButton(q(text(QELNC_IDS_OK)), &dlg);
  close->setObjectName("ok");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(del);
  buttons->addWidget(modify);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(tree);
  layout->addLayout(buttons);
  auto states = [&] {
    del->setEnabled(tree->currentItem() != nullptr);
    modify->setEnabled(tree->currentItem() != nullptr);
  };
  QObject::connect(add, &QPushButton::clicked, &dlg, [&] {
    QelncFolderInfo record = newFolder(0, *settings);
    if (!runFolderSheet(&dlg, &record, *list, true, settings->libraryLimit)) return;
    qeldf::stampNow(record.FolderDesc.FolderCreateDateTime);
    record.FolderDesc.Reserved1 = record.FolderDesc.Reserved2 = 0;
    record.FolderDesc.FolderDocNum = 0;
    if (list->addFolder(record, &settings->nextFolderId) != 0) {
      QMessageBox::warning(&dlg, dlg.windowTitle(), q(text(QELNC_IDS_NOT_WRITTEN)));
    }
    fill();
    states();
  });
  auto modifyRow = [&] {
    QTreeWidgetItem* row = tree->currentItem();
    if (row == nullptr) return;
    QelncFolderInfo* found = list->findFolderById(row->data(0, Qt::UserRole).toUInt());
    if (found == nullptr) return;
    QelncFolderInfo record = *found;
    if (!runFolderSheet(&dlg, &record, *list, false, settings->libraryLimit)) return;
    if (list->modifyFolder(record) != 0) {
      QMessageBox::warning(&dlg, dlg.windowTitle(), q(text(QELNC_IDS_NOT_WRITTEN)));
    }
    fill();
    states();
  };
  QObject::connect(modify, &QPushButton::clicked, &dlg, modifyRow);
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, &dlg, modifyRow);
  QObject::connect(tree, &QTreeWidget::currentItemChanged, &dlg, states);
  QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(del, &QPushButton::clicked, &dlg, [&] {
    QTreeWidgetItem* row = tree->currentItem();
    if (row == nullptr) return;
    const uint32_t id = row->data(0, Qt::UserRole).toUInt();
    const std::string question =
        formatText(text(QELNC_IDS_DELETE_TEXT),
                   {std::to_string(id), row->text(1).toStdString()});
    if (qelwq::askQuestion(text(QELNC_IDS_DELETE_TITLE), question,
                           reinterpret_cast<intptr_t>(&dlg)) != 1) {
      return;
    }
    list->deleteFolder(id);
    fill();
    states();
  });
  fill();
  states();
  tree->setFocus();
  dlg.exec();
  return 1;
}

}  // namespace qelnqx
