// qelwmcpybox.cpp - message boxes.
#include "qelwmcpybox.h"

#include <QPushButton>

#include "qelwmcpyrc.h"
#include "qelwmcpytxt.h"

namespace qelwmcpy {

// The windows' strings, then the engine's (the caption, the check's messages, the result texts).
QString qtext(int id) {
  return QString::fromStdString(kQelwmcpyStrings.has(id) ? kQelwmcpyStrings.text(id) : engineText(id));
}

// Scans from left to right and resumes behind each inserted number. "%u of %x" with 3 and -1
// becomes "3 of ffffffff". Surplus numbers are ignored, and placeholders without a number stay in
// the text.
QString fillNumbers(QString text, std::initializer_list<long long> numbers) {
  int from = 0;
  for (long long n : numbers) {
    int at = -1;
    QChar kind;
    for (int i = from; i + 1 < text.size(); ++i)
      if (text[i] == '%' && (text[i + 1] == 'u' || text[i + 1] == 'd' || text[i + 1] == 'x')) {
        at = i;
        kind = text[i + 1];
        break;
      }
    if (at < 0) break;
    // Hexadecimal values are cut to 32 bits, so a negative code prints as eight digits and not
    // sixteen.
    const QString v = kind == 'x' ? QString::number(static_cast<unsigned long long>(n) & 0xFFFFFFFFull, 16)
                                  : QString::number(n);
    text.replace(at, 2, v);
    from = at + static_cast<int>(v.size());
  }
  return text;
}

QString frameCaption() { return qtext(61270) + " - " + qtext(128); }

QMessageBox::StandardButton showBox(QWidget* parent, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::Icon icon) {
  QMessageBox box(icon, frameCaption(), text, buttons, parent);
  box.setObjectName("messageBox");
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

Answer BoxPrompt::ask(int id, const std::string& text) {
  // Question 61370 is the one that also offers Cancel; the others must be answered with Yes or No.
  const auto buttons = id == 61370 ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                   : QMessageBox::Yes | QMessageBox::No;
  switch (showBox(parent_, QString::fromStdString(text), buttons, QMessageBox::Question)) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // Whatever is neither Yes nor No counts as Cancel.
    default: return Answer::Cancel;
  }
}

// The message number is not needed, because the text arrives complete.
void BoxPrompt::tell(int, const std::string& text) {
  showBox(parent_, QString::fromStdString(text));
}

}  // namespace qelwmcpy
