// qelwmbox.h - the document manager's message boxes, and the count of modal dialogs open, so
// that the end by a signal never runs inside a dialog's own event loop. GUI thread only.
#pragma once

#include <QMessageBox>
#include <string>

class QWidget;

// Caption (at most 31 bytes) and text (at most 127 bytes) from the string table; returns the
// button chosen.
int qelwmShowMessage(QWidget* owner, int captionId, int textId,
                     QMessageBox::StandardButtons buttons, QMessageBox::Icon icon);
// Caption from the string table (at most 63 bytes) over a text made by the caller; returns the
// button chosen.
int qelwmShowText(QWidget* owner, int captionId, const std::string& text,
                  QMessageBox::StandardButtons buttons, QMessageBox::Icon icon);
// Caption (at most 63 bytes) and text (at most 255 bytes), owned by the main window, with the
// warning icon and an OK button.
int qelwmShowWarning(int captionId, int textId);
// The owner of qelwmShowWarning's box (the main window), or null.
void qelwmSetMainWindow(QWidget* window);

// Held while a modal dialog runs its own event loop.
class QelwmModalScope {
 public:
  QelwmModalScope();
  ~QelwmModalScope();
  QelwmModalScope(const QelwmModalScope&) = delete;
  QelwmModalScope& operator=(const QelwmModalScope&) = delete;
  static int depth();
};
