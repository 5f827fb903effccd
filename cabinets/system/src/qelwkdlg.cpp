// qelwkdlg.cpp - dialog 300, "System Folder Configuration": shows the model's fields and
// forwards OK to it (qelwkcfg.h). Runs on the thread that owns the windows.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include "qelwkcab.h"
#include "qelwkcfg.h"
#include "qelwktxt.h"
#include "qeluifield.h"
#include "qelwl.h"
#include "qelwqbox.h"

namespace {

// Builds and runs a modal dialog over a SystemFolderConfig. The fields are filled once from the
// model, and OK sends all the texts back to it; the dialog closes as accepted only when the model
// takes them. Cancel leaves without calling the model, so the record stays untouched. The entry
// function first makes sure that there is a widget application and that it runs on that
// application's thread.
QString text(int id) { return QString::fromStdString(qelwk::strings().text(id)); }

// Holds the model by plain pointer, so the model has to outlive the dialog. The widgets are
// children of the dialog, and Qt deletes them with it.
class SystemFolderDialog : public QDialog {
 public:
  SystemFolderDialog(QWidget* parent, qelwk::SystemFolderConfig* model)
      : QDialog(parent), model_(model) {
    setObjectName("qelwkDialog300");
    setWindowTitle(text(qelwk::kStrDialogTitle));
    setModal(true);

    const qelwk::ConfigFields f = model_->fields();
    folderId_ = field("folderId", f.folderId, qelwk::kFolderIdMaxChars);
    // The folder's number is fixed: every part of the system knows it as 30000.
    folderId_->setReadOnly(true);
    directory_ = field("directory", f.directory, qelwk::kDirectoryMaxChars);
    owner_ = field("owner", f.owner, qelwk::kTextMaxChars);
    comment_ = field("comment", f.comment, qelwk::kTextMaxChars);
    for (QLineEdit* e : {directory_, owner_, comment_}) qelui::fitWide(e);

    auto* form = new QFormLayout;
    form->addRow(text(qelwk::kStrLabelFolderId), folderId_);
    form->addRow(text(qelwk::kStrLabelDirectory), directory_);
    form->addRow(text(qelwk::kStrLabelOwner), owner_);
    form->addRow(text(qelwk::kStrLabelComment), comment_);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(text(qelwk::kStrButtonOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(text(qelwk::kStrButtonCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancel");
    // Wired to the button and not to the box's accepted signal, so the dialog cannot close before
    // onOk has had the model check the fields.
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
  }

 private:
  QLineEdit* field(const char* name, const std::string& value, int maxChars) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    // This limit counts characters, while the model checks the directory in bytes: 200 two-byte
    // characters fit the field but make 400 bytes, over the model's 260, and OK answers with
    // message 102.
    e->setMaxLength(maxChars);
    e->setText(QString::fromStdString(value));
    return e;
  }

  void onOk() {
    qelwk::ConfigFields f;
    f.folderId = folderId_->text().toStdString();
    f.directory = directory_->text().toStdString();
    f.owner = owner_->text().toStdString();
    f.comment = comment_->text().toStdString();
    // The record has already been changed when this returns 0, so accept() below only closes the
    // dialog.
    const int message = model_->accept(f);
    if (message != 0) {
      qelwq::showMessage(qelwk::strings(), qelwk::kStrInputError, message,
                         reinterpret_cast<intptr_t>(this));
      return;  // the dialog stays open
    }
    accept();
  }

  qelwk::SystemFolderConfig* model_;
  QLineEdit* folderId_;
  QLineEdit* directory_;
  QLineEdit* owner_;
  QLineEdit* comment_;
};

}  // namespace

// Returns true only after OK passed the model's checks; options then holds the new values, which
// the caller still has to save. False covers both Cancel and a dialog that could not be shown.
bool qelwkRunConfigDialog(intptr_t owner, qelwk::QelwkOptions* options) {
  // The cast also fails when there is no application object at all, so the thread test below can
  // use the instance without a null check.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    QELWL_TRACE("qelwk", __LINE__, "qelDfConfigModule(int)", QELWL_LEVEL_FAILURE,
                "no window system: dialog 300 not shown");
    return false;
  }
  // Widgets belong to the application's thread; a session thread must not make or show them.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    QELWL_TRACE("qelwk", __LINE__, "qelDfConfigModule(int)", QELWL_LEVEL_FAILURE,
                "not the window thread: dialog 300 not shown");
    return false;
  }
  // Declared ahead of the dialog, so it is destroyed after it.
  qelwk::SystemFolderConfig model(options);
  SystemFolderDialog dialog(reinterpret_cast<QWidget*>(owner), &model);
  return dialog.exec() == QDialog::Accepted;
}
