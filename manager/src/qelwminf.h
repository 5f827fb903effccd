// qelwminf.h - the product information window 5000: the product's name and version, the
// notices, the credit of the JPEG coding, and OK. Mode 1 is the start-up splash, which closes
// by itself after closeAfterMs (5000 in the program) by a single-shot timer owned by the window:
// OK stops it, and it dies with the window, so no close ever reaches a window that is gone.
// Mode 0 (Help, Product Information) stays until OK.
//
// Threads: GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>

inline constexpr int kQelwmSplashMs = 5000;

class QelwmInfoWindow : public QDialog {
 public:
  enum Mode { kOnRequest = 0, kStartUp = 1 };
  QelwmInfoWindow(QWidget* owner, Mode mode, int closeAfterMs = kQelwmSplashMs);

  // Command 5009 (OK, or the timer): the window is dismissed with 5009; true. Every other
  // command is not handled.
  bool command(int id);
  bool timerActive() const { return timer_.isActive(); }

 private:
  Mode mode_;
  QTimer timer_;
};

// Shows the window modally over owner and returns when it is dismissed.
int qelwmShowInfo(QWidget* owner, QelwmInfoWindow::Mode mode, int closeAfterMs = kQelwmSplashMs);
