// qelwmdup.h - dialog 6000: the folders left out of the folder list because another cabinet
// offers their numbers first. GUI thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;

class QelwmDuplicateDialog : public QDialog {
 public:
  QelwmDuplicateDialog(QWidget* owner, const std::vector<std::string>& lines);
  QListWidget* list() const { return list_; }

 private:
  QListWidget* list_;
};
