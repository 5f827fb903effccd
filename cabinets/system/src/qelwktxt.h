// qelwktxt.h - the system cabinet's string table (English and Japanese, same ids).
//
// Safe from any thread: the table is constant.
#pragma once

#include "qelres.h"

namespace qelwk {

enum : int {
  kStrInputError = 100,          // title of the configuration dialog's messages
  kStrBadFolderId = 101,         // the folder number is not a number
  kStrBadDirectory = 102,        // the directory does not exist
  kStrModuleTitle = 103,         // the module title
  kStrRegistryWriteFailed = 104, // operator text when a registry write fails
  kStrRegistryReadFailed = 105,  // registry read failed (not used)
  // Operation-log texts of the start-up recovery (the line names the document).
  kStrNotParked = 106,           // a transit document stays in 30000
  kStrParkedWithoutRecord = 107, // a document reached 30001 but has no record in 30002
  // Dialog 300 and its controls.
  kStrDialogTitle = 300,
  kStrLabelDirectory = 301,
  kStrLabelFolderId = 302,
  kStrLabelOwner = 303,
  kStrLabelComment = 304,
  kStrButtonOk = 305,
  kStrButtonCancel = 306,
};

const qelres::Table& strings();

}  // namespace qelwk
