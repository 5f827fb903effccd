// qelwqboxq.cpp - the default message presenter: a modal Qt warning box.
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QWidget>

#include "qelwl.h"
#include "qelwqbox.h"

namespace qelwq {

// Puts messages to the user in modal Qt boxes and reduces the answer to 1 for Ok and 0 otherwise.
// Both functions need a QApplication and must run on its thread; failing that, they trace the
// title and text and return 0 at once, which a question's caller sees as Cancel.
int showQtWarning(intptr_t owner, const std::string& title, const std::string& text) {
  // Widgets belong to the application's thread: from any other thread the text is traced.
  QCoreApplication* app = QCoreApplication::instance();
  // The cast gives null both without an application and for a plain QCoreApplication, and it must
  // come first because app->thread() needs a non-null app.
  if (qobject_cast<QApplication*>(app) == nullptr || QThread::currentThread() != app->thread()) {
    QELWL_TRACE("qelwq", __LINE__, "showMessage(int,int,intptr_t)", QELWL_LEVEL_FAILURE,
                "%s: %s", title.c_str(), text.c_str());
    return 0;
  }
  auto* parent = reinterpret_cast<QWidget*>(owner);
  const auto answer = QMessageBox::warning(parent, QString::fromStdString(title),
                                           QString::fromStdString(text), QMessageBox::Ok);
  return answer == QMessageBox::Ok ? 1 : 0;
}

int askQtQuestion(intptr_t owner, const std::string& title, const std::string& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (qobject_cast<QApplication*>(app) == nullptr || QThread::currentThread() != app->thread()) {
    QELWL_TRACE("qelwq", __LINE__, "askQuestion(intptr_t)", QELWL_LEVEL_FAILURE,
                "%s: %s (no window: answered Cancel)", title.c_str(), text.c_str());
    return 0;
  }
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title),
                  QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel,
                  reinterpret_cast<QWidget*>(owner));
  // Window modality blocks only the owner's window, so without an owner the whole application is
  // blocked instead.
  box.setWindowModality(owner != 0 ? Qt::WindowModal : Qt::ApplicationModal);
  // Escape or closing the box counts as Cancel and gives 0.
  return box.exec() == QMessageBox::Ok ? 1 : 0;
}

}  // namespace qelwq
