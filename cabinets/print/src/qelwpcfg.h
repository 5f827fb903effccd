// qelwpcfg.h - the print cabinet's part of the settings file the document manager saves and
// loads for every cabinet: one "Printer%u" section per printer folder with the keys FolderID,
// PrinterName, FolderOwner, FolderComment, PrintMode, DevMode (hex with its check byte),
// DevModeSize, AutoPaperSize, PaperSizeMargin, PaperSizeList, in that order.
//
// Not thread-safe on one list; the entries use fresh lists of their own. The duplicate question
// goes through the frame's askQuestion (call from the thread that owns the windows).
#pragma once

#include <string>

#include "qelini.h"
#include "qelwplst.h"

namespace qelwp {

// Writes every folder of the list into the file (read first, so the other cabinets' sections
// stay), replacing it atomically. 0 with *count the sections written; 904 when the file cannot
// be read or written (count 0, the file as it was).
int exportPrinters(const std::string& file, const QelwpFolderList& list, int* count);
void writePrinterSection(qelini::Profile& profile, const QelwpFolderInfo& record);

// Reads every section whose name begins with "Printer" into the list: no FolderID (or 0) skips
// the section; missing texts are empty and missing numbers 0; a DevMode whose DevModeSize is not
// that of a settings record of ours, that cannot be read or that is not ours is refused (traced)
// and the folder is imported without settings. A number already in the list is overwritten in
// place only when the operator answers OK to the duplicate question. The creation time is the
// import's. 0 with *count the folders added or overwritten; 102 when the file cannot be read.
int importPrinters(const std::string& file, QelwpFolderList& list, int* count);

// Reads one section: 0, or -1 to skip it.
int readPrinterSection(const qelini::Profile& profile, const std::string& section,
                       QelwpFolderInfo* record);

}  // namespace qelwp
