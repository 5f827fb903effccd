// qelwmbox.cpp - message boxes with their texts cut to the sizes of the string loads.
#include "qelwmbox.h"

#include <QPointer>

#include "qelwmtxt.h"

namespace {

// Turns string-table ids into modal boxes, and counts the modal loops that are running. The two
// table-only entry points go through show() and differ in their size limits, while qelwmShowText
// takes its body from the caller uncut. The main window is held in a QPointer, which becomes null
// when the window is destroyed, so a late warning has no owner rather than a dangling one.
QPointer<QWidget> gMainWindow;
// A count and not a flag, because one dialog can open another.
int gModalDepth = 0;

// captionSize may be at most 64 and textSize at most 256, the sizes of the local buffers.
int show(QWidget* owner, int captionId, int captionSize, int textId, int textSize,
         QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
  char caption[64] = {};
  char text[256] = {};
  kQelwmStrings.load(captionId, caption, captionSize);
  kQelwmStrings.load(textId, text, textSize);
  QMessageBox box(icon, QString::fromUtf8(caption), QString::fromUtf8(text), buttons, owner);
  box.setObjectName("qelwmMessage");
  QelwmModalScope scope;
  return box.exec();
}

}  // namespace

int qelwmShowMessage(QWidget* owner, int captionId, int textId,
                     QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
  return show(owner, captionId, 32, textId, 128, buttons, icon);
}

int qelwmShowText(QWidget* owner, int captionId, const std::string& text,
                  QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
  char caption[64] = {};
  kQelwmStrings.load(captionId, caption, 64);
  QMessageBox box(icon, QString::fromUtf8(caption), QString::fromStdString(text), buttons, owner);
  box.setObjectName("qelwmMessage");
  QelwmModalScope scope;
  return box.exec();
}

int qelwmShowWarning(int captionId, int textId) {
  return show(gMainWindow, captionId, 64, textId, 256, QMessageBox::Ok, QMessageBox::Warning);
}

void qelwmSetMainWindow(QWidget* window) { gMainWindow = window; }

QelwmModalScope::QelwmModalScope() { ++gModalDepth; }
QelwmModalScope::~QelwmModalScope() { --gModalDepth; }
int QelwmModalScope::depth() { return gModalDepth; }
