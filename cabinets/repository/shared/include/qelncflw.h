// qelncflw.h - dialog 400, the folder list of the logged-on server, shared by both repository
// cabinets: each gives its title, its texts and its folder property sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qelnclst.h"
#include "qelncopt.h"

class QWidget;

namespace qelnc {

// The text of a string id in the cabinet's own table.
using TextOf = std::function<std::string(int id)>;
// The cabinet's folder property sheet on *record: true when confirmed.
using FolderSheet = std::function<bool(QWidget* parent, QelncFolderInfo* record,
                                       const QelncFolderList& list, bool isNew, int libraryLimit)>;

// Shows dialog 400 over *list (owner: the parent window or 0): 1 when closed, 0 when it cannot
// be shown (no widget application, or not on its thread). Every change reaches the registry at
// once.
int runFolderListWindow(intptr_t owner, int titleId, const TextOf& text,
                        const FolderSheet& runFolderSheet, QelncOptions* settings,
                        QelncFolderList* list);

}  // namespace qelnc
