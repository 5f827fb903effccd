// qelwminf.cpp - the product information window.
#include "qelwminf.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "qelwmbox.h"
#include "qelwmtxt.h"

namespace {

// Builds the information dialog from numbered texts and a drawn picture, then runs it modally. The
// OK button and, in start-up mode, the timer both end in command(), so either one closes the
// window with the same result. The constructor does all the setup, including starting the timer,
// whose timeout is delivered only once the event loop runs.
QString qtext(int id) { return QString::fromStdString(kQelwmStrings.text(id)); }

// The window's picture: the product's mark drawn at run time.
QPixmap picture() {
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 64, 64);
  g.setColorAt(0, QColor(30, 70, 140));
  g.setColorAt(1, QColor(90, 160, 210));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(2, 2, 60, 60, 10, 10);
  // drawText() uses the pen, which was switched off above to keep the rectangle without an
  // outline.
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPointSize(20);
  p.setFont(f);
  p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, "QV");
  return pm;
}

}  // namespace

QelwmInfoWindow::QelwmInfoWindow(QWidget* owner, Mode mode, int closeAfterMs)
    : QDialog(owner), mode_(mode) {
  setObjectName("window5000");
  // A title bar would show the mnemonic marker literally, so it is cut out; a text without it
  // stays unchanged.
  setWindowTitle(qtext(517).remove("(&I)"));
  setGeometry(200, 200, 400, 270);
  auto* canvas = new QVBoxLayout(this);
  canvas->setObjectName("canvas5001");
  auto* bitmap = new QLabel(this);
  bitmap->setObjectName("bitmap5002");
  bitmap->setPixmap(picture());
  bitmap->setAlignment(Qt::AlignCenter);
  canvas->addWidget(bitmap);
  for (int id = 5003; id <= 5008; ++id) {
    auto* label = new QLabel(qtext(id), this);
    label->setObjectName(QString("static%1").arg(id));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (id == 5003) {
      QFont f = label->font();
      f.setBold(true);
      label->setFont(f);
      label->setStyleSheet("color: rgb(0, 64, 160);");
    }
    if (id == 5007 || id == 5008) {
      QFont f("Arial");
      f.setPointSize(10);
      label->setFont(f);
    }
    canvas->addWidget(label);
  }
  auto* ok = new QPushButton(qtext(5009), this);
  ok->setObjectName("button5009");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { command(5009); });
  canvas->addWidget(ok, 0, Qt::AlignCenter);
  setMinimumSize(sizeHint());
  // Comes after setMinimumSize(), which can enlarge the window and so shift its centre. At 400 x
  // 270 rect().center() is (199, 134), and subtracting it from the screen's centre gives the top
  // left corner.
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  if (mode_ == kStartUp) {
    timer_.setSingleShot(true);
    timer_.setInterval(closeAfterMs);
    connect(&timer_, &QTimer::timeout, this, [this] { command(5009); });
    timer_.start();
  }
}

// The number passed to done() is what exec() returns: 5009, not QDialog::Accepted. Stopping a
// timer that never started does nothing.
bool QelwmInfoWindow::command(int id) {
  if (id != 5009) return false;
  timer_.stop();
  done(5009);
  return true;
}

int qelwmShowInfo(QWidget* owner, QelwmInfoWindow::Mode mode, int closeAfterMs) {
  QelwmInfoWindow window(owner, mode, closeAfterMs);
  QelwmModalScope scope;
  return window.exec();
}
