// qelwudef.h - the records of the monitoring and retry utility qelwutil: the monitored server,
// one error record as parsed from its comment, one destination folder and one outcome of a
// retry or delete.
//
// Plain values, copied freely. The worker's own copies are guarded by its listLock
// (qelwuwrk.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "qelxslm.h"

namespace qelwu {

// The document manager's own folders.
inline constexpr uint32_t kStagingFolder = 30000;
inline constexpr uint32_t kErrorDocumentFolder = 30001;
inline constexpr uint32_t kErrorMessageFolder = 30002;

// QELWUSERVERINFO: the monitored server.
struct ServerInfo {
  int hFU = 0;                 // from the capability record
  SLMID SlmId{};               // all zero until known
  std::string HostName;        // remote: its name or address; local: this computer's name
  std::string FUName;
  std::string ProductName;     // ManufacturerProductName
  std::string User, Password;  // passed to the copy and delete calls; always empty
  uint32_t Interval = 60;      // seconds, carried for the set-up dialog
  uint32_t StagingFolder = 0, ErrorMessageFolder = 0, ErrorDocumentFolder = 0;
  int isLocal = 1;             // the document manager on this computer
  int running = 0;             // the last capability query succeeded
};

// QELWUDOCINFO: one error record of 30002 as the worker parsed it.
struct DocInfo {
  std::string dateTime;             // field 0, as written (14 digits or "YYYY/MM/DD HH:MM:SS")
  std::string sourceFuName;         // field 1
  std::string sourceHostName;       // field 3
  std::string sourceFolderComment;  // field 4; the chosen folder's name after a change
  std::string message;              // field 8
  uint32_t destinationFolderId = 0; // field 5; the retry's target
  uint32_t recordId = 0;            // the record document's number in 30002
  uint32_t documentNumber = 0;      // field 6, shown only
  uint32_t errorDocumentId = 0;     // field 7, the document in 30001
  std::string recordCreated;        // the record document's creation time (14 digits)
};

// QELWUFOLDERINFO: one destination folder.
struct FolderInfo {
  uint32_t folderId = 0;
  uint32_t count = 0;  // the folder list entry's document count; not used
  std::string name;    // the folder's comment
};

// The outcome of one record of a retry or delete.
enum Operation { kRetry = 0, kDelete = 1 };
enum Result {
  kCopyFailed = 2,           // the copy to the destination folder failed
  kRecordDeleteFailed = 3,   // the deletion in 30002 failed
  kDocumentDeleteFailed = 4, // the deletion in 30001 failed
  kCancelled = 5,            // cancelled before it was processed
  kDone = 6
};

struct WorkResult {
  std::time_t time = 0;
  int operation = kRetry;
  int result = kDone;
  int rc = 0;      // the failing call's result code; 0 when none
  int detail = 0;  // its detail
  DocInfo doc;
};

inline bool isZeroSlmId(const SLMID& id) {
  for (uint8_t b : id.bytes)
    if (b != 0) return false;
  return true;
}

// Bytes 1 to 4 of an SLMID as "%d.%d.%d.%d".
std::string slmAddressText(const SLMID& id);

}  // namespace qelwu
