// qelwqboxq.cpp - the default message presenter: a modal Qt warning box.
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include "qelwl.h"
#include "qelwqbox.h"

namespace qelwq {

int showQtWarning(intptr_t owner, const std::string& title, const std::string& text) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    QELWL_TRACE("qelwq", __LINE__, "showMessage(int,int,intptr_t)", QELWL_LEVEL_FAILURE,
                "%s: %s", title.c_str(), text.c_str());
    return 0;
  }
  auto* parent = reinterpret_cast<QWidget*>(owner);
  const auto answer = QMessageBox::warning(parent, QString::fromStdString(title),
                                           QString::fromStdString(text), QMessageBox::Ok);
  return answer == QMessageBox::Ok ? 1 : 0;
}

}  // namespace qelwq
