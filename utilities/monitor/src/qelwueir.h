// qelwueir.h - the error record of a document in 30002: the TAB-separated comment parsed into
// a DocInfo, and the record's date as a time value and as shown in the lists.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qelwudef.h"

namespace qelwu {

// Fills the comment's fields of *doc (the record id and creation time are left alone). Fields
// counted from 0 at each TAB: 0 dateTime, 1 sourceFuName, 2 not kept, 3 sourceHostName,
// 4 sourceFolderComment, 5 destinationFolderId, 6 documentNumber, 7 errorDocumentId, later
// ones skipped; the text after the last TAB, when not empty, is the message. A comment without
// any TAB sets only the message; a short one leaves the missing fields empty (0). A number
// field that is not a decimal number within 32 bits counts as 0, so a damaged record never
// names another folder or document.
void parseErrorRecord(std::string_view comment, DocInfo* doc);

// The record's date as a sortable value YYYYMMDDhhmmss, from either form it is written in
// ("20261219041500" by the document manager, "2026/12/19 04:15:00" by the transfer utility);
// 0 for any other text, which sorts as the oldest.
uint64_t dateKey(std::string_view dateTime);

// The date as the error list shows it: 14 digits without "/" become "YYYY/MM/DD hh:mm:ss";
// any other text is shown as it stands.
std::string displayDate(std::string_view dateTime);

}  // namespace qelwu
