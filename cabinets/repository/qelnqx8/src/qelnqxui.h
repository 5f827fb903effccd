// qelnqxui.h - the windows of the version-8 repository cabinet: logon dialog 101 (the release
// logon provider, qelnqxlgn.h), the folder list dialog 400 and its property sheet. Thin Qt views over the Qt-free
// models; call them from the thread that owns the windows.
#pragma once

#include <cstdint>

#include "qelnclst.h"
#include "qelncopt.h"

class QWidget;

namespace qelnqx {

// Dialog 101, modal: 0 logged on, 2012 cancelled (also at once where nobody can answer: no
// application object, the offscreen platform, or a thread other than the windows' one).
int runLogonDialog(QelncOptions* settings, intptr_t owner);

// The folder property sheet (pages 102 to 105) on *record: true when confirmed (the record then
// holds the pages' fields); Cancel leaves the record as it was.
bool runFolderSheet(QWidget* parent, QelncFolderInfo* record, const QelncFolderList& list,
                    bool isNew, int libraryLimit);

// Dialog 400 over the folder list of the connected server: 1 when closed, 0 when it cannot be
// shown. Every change reaches the registry at once.
int runFolderListDialog(intptr_t owner, QelncOptions* settings, QelncFolderList* list);

}  // namespace qelnqx
