// qelwmcpyimg.cpp - the shared image list, drawn rather than loaded.
#include "qelwmcpyimg.h"

#include <QPainter>
#include <QPixmap>

#include <vector>

namespace qelwmcpy {

namespace {

// Images are painted with QPainter on transparent 16 by 16 pixmaps, and listImage keeps them as
// icons from its first call on. The lambdas share one painter, so a case draws its shape first and
// the mark over it. An index without a case, such as 5, gives a blank image rather than a null
// icon.
QPixmap draw(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  auto disc = [&](QColor c) {
    p.setPen(c.darker(150));
    p.setBrush(c);
    p.drawEllipse(2, 2, 12, 12);
  };
  auto folder = [&](QColor c) {
    p.setPen(c.darker(160));
    p.setBrush(c);
    p.drawRect(1, 5, 14, 9);
    p.drawRect(1, 3, 6, 2);
  };
  auto mark = [&](QColor c, const QString& s) {
    p.setPen(c);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, s);
  };
  switch (index) {
    case 0: disc(QColor(220, 220, 220)); mark(Qt::darkGray, "…"); break;
    case 1: disc(QColor(210, 40, 40)); mark(Qt::white, "×"); break;
    case 2: p.setPen(Qt::darkBlue); p.setBrush(QColor(90, 140, 230)); p.drawRect(3, 1, 10, 14); break;
    case 3: folder(QColor(240, 200, 80)); break;
    case 4: disc(QColor(60, 170, 70)); mark(Qt::white, "►"); break;
    case 6: p.setPen(Qt::darkGreen); p.setBrush(QColor(110, 190, 120)); p.drawRect(3, 1, 10, 14); break;
    case 7: disc(QColor(150, 150, 150)); mark(Qt::white, "■"); break;
    case 8: disc(QColor(60, 170, 70)); mark(Qt::white, "✓"); break;
    case 9: folder(QColor(240, 140, 60)); mark(Qt::white, "*"); break;
    case 10: disc(QColor(230, 150, 30)); mark(Qt::white, "!"); break;
    default: break;
  }
  return pm;
}

}  // namespace

QIcon listImage(int index) {
  // Position in the vector equals image index. The fill takes no lock, so calls must stay on one
  // thread.
  static std::vector<QIcon> images;
  if (images.empty())
    for (int i = 0; i <= 10; ++i) images.push_back(QIcon(draw(i)));
  // Checked before the cast, which would turn -1 into a huge index; the bound 10 must match the
  // fill loop.
  if (index < 0 || index > 10) return QIcon();
  return images[static_cast<size_t>(index)];
}

}  // namespace qelwmcpy
