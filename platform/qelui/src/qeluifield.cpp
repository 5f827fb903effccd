// qeluifield.cpp - field widths.
#include "qeluifield.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleOptionFrame>

namespace qelui {

void fitWide(QLineEdit* field, int chars) {
  const QFontMetrics fm(field->fontMetrics());
  // Paths mix narrow and wide letters; a run of 'n' is about their average, and one more
  // letter in ten leaves room for the wide ones.
  const int text = fm.horizontalAdvance(QString(chars + chars / 10, QLatin1Char('n')));
  const QMargins m = field->textMargins();
  QStyleOptionFrame opt;
  opt.initFrom(field);
  const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field);
  field->setMinimumWidth(text + m.left() + m.right() + 2 * frame + 8);
  field->setSizePolicy(QSizePolicy::Expanding, field->sizePolicy().verticalPolicy());
}

}  // namespace qelui
