// qelnccfg.h - the repository cabinets' part of the settings file the document manager saves
// and loads for every cabinet: one section "QXFolder_<id>_<server>" per folder (qelncfld.h),
// and the one validator every folder passes, in the dialogs and at import.
//
// Not thread-safe on one list; export and import use lists of their own. The overwrite
// question is injected (the cabinet passes the frame's askQuestion).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qelnclst.h"

namespace qelnc {

// Folder numbers the dialogs and the import take (a number never turns negative in the cabinet
// interface's int arguments).
inline constexpr uint64_t kQelncFolderIdMax = 2147483647;

// The folder numbers no repository folder may take: the system folders 30000 to 30002 and the
// folders of the file cabinet (its registry key "FileCabinet\Folder List").
bool isForeignFolder(uint32_t id);

// 0 or the id of the message that names the fault: the number (QELNC_IDS_BAD_FOLDER_ID for one
// outside 1..2147483647, QELNC_IDS_RESERVED_FOLDER for a foreign one), the thumbnail values
// (thumbScale 10, 25 or 50; thumbEndPage 1..65535), the modes (targetDataFormatB 0 or 1,
// targetDataFormatC 10 to 13), the libraries (at most limit, each an existing regular file
// whose name ends in ".so").
int checkFolder(uint64_t id, const QelncFolderInfo& record, int libraryLimit);
// 0 or QELNC_IDS_BAD_LIBRARY.
int checkLibraryFile(const std::string& path);

// Writes every folder of every server into the settings file (read first, so the sections of
// other cabinets stay), replacing it atomically. 0 with *count the sections written; 904 (the
// document manager's "disk full") when the file cannot be read or written (*count 0, the file
// as it was).
int exportFolders(const std::string& file, const QelncOptions& settings, int* count);

struct ImportRefusal {
  std::string section;
  uint64_t folder = 0;
  int messageId = 0;
};
struct ImportResult {
  int count = 0;                       // folders added or replaced
  std::vector<ImportRefusal> refused;  // in the file's order
};

// Asks OK/Cancel; true for OK.
using QelncQuestion = std::function<bool(const std::string& title, const std::string& text)>;

// Reads every "QXFolder_<id>_<server>" section, server by server in order of first appearance:
// a section whose folder fails checkFolder is refused; an id already configured for its server
// is replaced in place only when ask answers OK (Cancel skips it, uncounted); a write that fails
// is refused (QELNC_IDS_NOT_WRITTEN) and the old folder stays. 0; 102 when the file cannot be
// read.
int importFolders(const std::string& file, const QelncOptions& settings, const QelncQuestion& ask,
                  ImportResult* result);

// The text naming the refused folders (empty when none): one line per folder,
// "<section> (<number>): <message>".
std::string refusalText(const ImportResult& result);

}  // namespace qelnc
