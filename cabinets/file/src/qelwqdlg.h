// qelwqdlg.h - the file cabinet's configuration dialogs in Qt: the folder list (400), the
// folder registration (300) and its detail (500), thin views over the models of qelwqdlm.h.
// Every call must come from the thread of the process's QApplication.
#pragma once

#include <cstdint>

#include "qelwqlst.h"

class QWidget;

namespace qelwq {

// Dialog 400 over the list (changes go to the registry at once); its end code, 1.
int showFolderListDialog(QWidget* owner, QelwqFolderList* list);

// Dialog 300 on record (number 0: a new folder); true after OK (record changed), false after
// Cancel (record as it was).
bool runFolderRegDialog(QWidget* owner, QelwqFolderInfo* record, const QelwqFolderList& list);

// Dialog 500 on record; true after OK.
bool runFolderDetailDialog(QWidget* owner, QelwqFolderInfo* record);

// qelDfConfigModule's dialog: a fresh list from the registry under dialog 400. False, with
// nothing shown, without a QApplication or off its thread (traced).
bool runConfigDialogs(intptr_t owner);

}  // namespace qelwq
