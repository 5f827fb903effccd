// qelwmcpybox.h - the utility's message boxes and the questions of the definitions files.
// Every box is titled with the utility's caption. GUI thread only.
#pragma once

#include <QMessageBox>
#include <initializer_list>
#include <string>

#include "qelwmcpycfg.h"

class QWidget;

namespace qelwmcpy {

// The caption "Quarrix Varnok - Document Transfer Utility" (61270, 128).
QString frameCaption();
QString qtext(int id);
// The text with each "%u", "%d" or "%x" in turn replaced by the next number (decimal, or
// hexadecimal for "%x").
QString fillNumbers(QString text, std::initializer_list<long long> numbers);

QMessageBox::StandardButton showBox(QWidget* parent, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::Icon icon = QMessageBox::Information);

// The questions and messages of loading and saving definitions files, as boxes.
class BoxPrompt : public Prompt {
 public:
  explicit BoxPrompt(QWidget* parent) : parent_(parent) {}
  Answer ask(int id, const std::string& text) override;
  void tell(int id, const std::string& text) override;

 private:
  QWidget* parent_;
};

}  // namespace qelwmcpy
