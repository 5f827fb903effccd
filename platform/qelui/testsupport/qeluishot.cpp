// qeluishot.cpp - window pictures for tests.
#include "qeluishot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace qelui {

std::string shot(QWidget* window, const std::string& name) {
  const char* scratch = std::getenv("QEL_TEST_TMP");
  const QString dir = QString::fromLocal8Bit(scratch != nullptr ? scratch : "/tmp") + "/shots";
  // mkpath also succeeds when the directory is already there, so repeated calls are fine.
  if (!QDir().mkpath(dir)) return {};
  const QString path = dir + "/" + QString::fromStdString(name) + ".png";
  // grab() renders the widget itself, not the screen, so no display is needed.
  if (!window->grab().save(path, "PNG")) return {};
  return path.toStdString();
}

}  // namespace qelui
