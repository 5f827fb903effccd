// qelwpdlg.h - the print cabinet's configuration dialogs in Qt: the printer folder list (200),
// the printer folder (300) and the printer properties, thin views over the models of
// qelwpdlm.h. Every call must come from the thread of the process's QApplication.
#pragma once

#include <cstdint>

#include "qelwpdlm.h"
#include "qelwplst.h"

class QWidget;

namespace qelwp {

// Dialog 200 over the list (changes go to the registry at once); its end code, 1.
int showFolderListDialog(QWidget* owner, QelwpFolderList* list);
// Dialog 300 on record (number 0: a new folder) with the printers given; true after OK (the
// record changed), false after Cancel (the record as it was).
bool runPrinterFolderDialog(QWidget* owner, QelwpFolderInfo* record, const QelwpFolderList& list,
                            const std::vector<qelprt::PrinterInfo>& printers);
// The properties dialog of one printer on settings; true after OK (settings changed).
bool runPropertiesDialog(QWidget* owner, const qelprt::PrinterInfo& printer,
                         qelprt::DevMode* settings);

// qelDfConfigModule's dialog 200 over list. False, with nothing shown, without a QApplication
// or off its thread (traced).
bool runConfigDialogs(intptr_t owner, QelwpFolderList* list);

}  // namespace qelwp
