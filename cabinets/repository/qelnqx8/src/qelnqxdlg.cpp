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
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <optional>
#include <QVBoxLayout>

#include "qeldf.h"
#include "qeldfutil.h"
#include "qelnctxt.h"
#include "qelnqxlgn.h"
#include "qelnqxtxt.h"
#include "qelnqxui.h"
#include "qelncflw.h"
#include "qelwl.h"
#include "qelwqbox.h"

namespace qelnqx {


namespace {

// Shows the logon dialog and opens the folder list window. runLogonDialog asks canAsk whether
// anybody can answer a window and then calls showLogonDialog, which copies the fields into a
// LogonModel and lets its submit decide whether the dialog closes. The folder list is left to a
// shared window that receives this cabinet's texts and property sheet.
constexpr const char* kModule = "qelnqxdlg";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Whether a modal window can be answered here: an application object of widgets, a platform
// with a screen somebody looks at, and the thread that owns the windows.
bool canAsk() {
  QCoreApplication* app = QCoreApplication::instance();
  // Also covers a missing application object: the cast of a null pointer gives null, so
  // app->thread() is not reached.
  if (qobject_cast<QApplication*>(app) == nullptr) return false;
  if (QThread::currentThread() != app->thread()) return false;
  // Qt's offscreen platform shows nothing, so a modal dialog there would wait for an answer that
  // cannot come.
  return QGuiApplication::platformName() != QLatin1String("offscreen");
}

// The handle is a QWidget pointer carried as a number; 0 gives a dialog without a parent.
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
  // All three fields go into the model before okEnabled is asked, so the OK button follows what is
  // on screen.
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
    // The wait cursor is taken off again before a message box opens; each set needs its restore,
    // because Qt stacks override cursors.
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
    // Reached after a warning too, which counts as a successful logon.
    dlg.accept();
  });
  // The fields were filled before the signals were connected, so this first call brings the model
  // and the OK button into line.
  refresh();
  (model.focusField() == 1 ? user : password)->setFocus();
  const int result = dlg.exec() == QDialog::Accepted ? QELDF_RC_OK : QELDF_RC_LOGON_CANCELLED;
  // Done for both outcomes. Clearing fires textChanged, so refresh runs once more and hands the
  // empty text to the model.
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
  // The lambda gives the shared window this cabinet's text lookup, and runFolderSheet is the
  // property sheet it gets.
  return qelnc::runFolderListWindow(
      owner, QELNQX_IDS_TITLE, [](int id) { return qelnqx::text(id); }, runFolderSheet, settings, list);
}

}  // namespace qelnqx
