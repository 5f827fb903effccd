// qelnqxfld.h - the version-8 view of the shared folder record: what a folder key or section
// written by the version-7 cabinet lacks is filled in, so that a save by this cabinet keeps
// every mapping and library, and writes the version-8 values.
#pragma once

#include <string>

#include "qelnclst.h"
#include "qelncopt.h"

namespace qelnqx {

// The highest attrExtCount the document page offers.
inline constexpr uint32_t kMaxExtensions = 64;

// Fills in the version-8 values: an empty item PID, attrExtCount 0, a mapping's empty default,
// and for a library without textEnable (its dataFormat is the version-7 content class, not a
// MIME id) textEnable 0 and dataFormat 0, traced.
void adoptRecord(QelncFolderInfo* record);
// adoptRecord for every folder of the list.
void adoptList(QelncFolderList* list);

// The first folder of the list, in ascending id, whose item PID is exactly pid (a folder
// without one counts as the empty PID); null when there is none.
const QelncFolderInfo* findFolderByItemPid(const QelncFolderList& list, const std::string& pid);

// The settings this cabinet starts with: its defaults, then the registry (the conversion list's
// value qxMimeTypeId, a MIME id).
void loadSettings(QelncOptions* settings);

// The name of the conversion list's value this cabinet reads.
inline constexpr const char* kMimeValue = "qxMimeTypeId";

}  // namespace qelnqx
