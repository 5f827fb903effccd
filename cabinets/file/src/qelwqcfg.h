// qelwqcfg.h - the file cabinet's part of the settings file that the document manager saves and
// loads for every cabinet: one "Folder%u" section per folder.
//
// Keys in the order they are written: FolderID, PathName, FolderOwner, FolderComment,
// DataFormat, DataFileName, UserString, DocDescFile; DLLName, DLLExtension, DLLFormat,
// DLLParam when a library is named; EXEName, EXEParam, EXEWorkDir, EXEWait, EXECheckRC,
// EXETimeout when an application is named; ReceiptNotification, NotificationList when it is
// not 0. Owner and comment are written so that they come back byte for byte (qelini putText).
//
// Not thread-safe on one list; the entries use fresh lists of their own. The duplicate question
// goes through the frame's askQuestion (call from the thread that owns the windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelini.h"
#include "qelwqlst.h"

namespace qelwq {

// Writes every folder of the list into the settings file (read first, so the sections other
// cabinets wrote stay), replacing the file atomically. 0 with *count the number of folders
// written; 904 (the error the document manager reports as a full disk) when the file cannot
// be read or written, with *count 0 and the file as it was.
int exportFolders(const std::string& file, const QelwqFolderList& list, int* count);

// Puts one folder's section into the profile.
void writeFolderSection(qelini::Profile& profile, const QelwqFolderInfo& record);

// A folder of the file that was not imported: its section, the number it named, and the id of
// the message that says why (a check of the validator, or QELWQ_IDS_NOT_WRITTEN).
struct ImportRefusal {
  std::string section;
  uint64_t folder = 0;
  int messageId = 0;
};

struct ImportResult {
  int count = 0;                       // folders added or overwritten (their keys written)
  std::vector<ImportRefusal> refused;  // in the file's order
};

// Reads every section whose name begins with "Folder" (without ASCII case) into the list: a
// section without a FolderID (or 0) or without a PathName is not a folder and is passed over;
// one that fails a check of the validator is refused; a folder number already in the list is
// overwritten only when the operator answers OK to the duplicate question, in place (the old
// key stays when the write fails, and its NextDocId is kept). New folders start at NextDocId 1.
// The creation time is the time of the import. 0; 102 when the file cannot be read (nothing
// imported).
int importFolders(const std::string& file, QelwqFolderList& list, ImportResult* result);

// Reads one section into *record with the defaults for missing keys; *number is the FolderID as
// written (before any check). 0, or -1 when the section is not a folder (no FolderID or 0, no
// PathName).
int readFolderSection(const qelini::Profile& profile, const std::string& section,
                      QelwqFolderInfo* record, uint64_t* number);

// The text of the list of refused folders (empty when none): string 171, then one line per
// folder, "<section> (<number>): <message>".
std::string refusalText(const ImportResult& result);

}  // namespace qelwq
