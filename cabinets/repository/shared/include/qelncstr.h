// qelncstr.h - the first stage of a repository store, shared by both repository cabinets: the
// store block, the bodies of qelDfStoreDoc and qelDfStoreDDD, and the part of qelDfStoreData
// that writes the blocks into temporary files and converts their pages by the folder's modes
// into the list of page files. The cabinet's repository stage then turns that list into
// repository documents (a callback of storeDataBody).
//
// Conversion modes (storeMode of a block, chosen by its data format and the folder):
//   1001, 1011, 1013, 1014 (black-and-white): targetDataFormatB 0 -> 0, 1 -> 1
//   1012, 1018 (colour): targetDataFormatC 10 .. 13 -> that mode
//   anything else (or another folder value): 2
//   0, 12: each page appended to the store's multi-page TIFF target; 1, 13: each page a
//   single-page TIFF (1 also turns a colour BMP into JPEG); 10: a BMP page becomes JPEG;
//   11, 2: the received file as it is, once.
// A page that cannot be converted goes to the list unconverted, in its place: the target
// collected so far is put in the list before it and a new target is begun, so the pages keep
// their order.
//
// Threads: the bodies run with the block's step mutex held (the frame's); they take the
// cabinet's mutex only for its copies, never during image or repository work.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qeldf.h"
#include "qelncfld.h"
#include "qelncopt.h"
#include "qelwqfld.h"
#include "qelwqscb.h"

struct QelncCabinet;

// One page file waiting to become a part.
struct QelncFileInfo {
  uint32_t blockNumber = 0;
  qelwdDBD descriptor{};  // DataFormatCode is this file's data format
  std::string path;
  int pages = 1;          // pages of the file (a multi-page target: its pages)
  bool target = false;    // a multi-page TIFF target (content class 12)
};

struct QelncSCBStoreDoc : QelwqSCB {
  QelncSCBStoreDoc() : QelwqSCB(kQelwqKindStore) {}
  uint32_t blockNumber = 1;
  int storeMode = 0;
  uint32_t folderId = 0;
  std::string owner;    // at most 1024 bytes
  std::string comment;  // at most 1024 bytes
  int convMode = 2;
  int fd = -1;                 // the receiving file while it is written
  std::string receivingPath;
  std::string targetPath;      // the current multi-page target, empty until made
  int targetPages = 0;
  qelwdDBD dbd{};
  QelncFolderInfo folder;      // copy taken at qelDfStoreDoc
  QelncOptions settings;       // copy taken at qelDfStoreDoc (temporary directory, Conv)
  std::vector<QelncFileInfo> files;
};

// Input attributes of one repository document: (name, value) in the table's order.
using QelncAttrTable = std::vector<std::pair<std::string, std::string>>;

namespace qelnc {

inline constexpr int kModeMultiB = 0, kModeSingleB = 1, kModeKeep = 2, kModeJpeg = 10,
                     kModeKeepC = 11, kModeMultiC = 12, kModeSingleC = 13;

// The conversion mode of a block format for the folder (table above).
int conversionMode(uint32_t format, const QelncFolderInfo& folder);

// The content class of a page part: 1011 gives 12 for a multi-page target (or when lastMode is
// 0 or 12) and 13 otherwise, 1012 gives 73, 1018 207, any other format the conversion list's
// class for it, or 0.
uint32_t pageContentClass(const QelncFileInfo& file, int lastMode,
                          const std::vector<QelncConv>& conversions);

// The input attributes "documentID", "folderID", "comment", "owner", "dataType" and
// "createDateTime" ("%Y-%m-%d-%H.%M.%S.000000", local time now).
QelncAttrTable inputAttributes(uint32_t documentId, uint32_t folderId, const std::string& comment,
                               const std::string& owner, uint32_t dataType);
// The value of the input attribute named name, or "".
std::string attributeValue(const QelncAttrTable& table, const std::string& name);

// The bodies. StoreDoc: 0, 133 (mode not 1 or 2), 902 (folder not in the running list).
int storeDocBody(QelncCabinet& cabinet, QelncSCBStoreDoc& block, int folder, int mode,
                 const char* owner, int ownerLen, const char* comment, int commentLen);
// StoreDDD: 0, or 230 when the target cannot be made.
int storeDDDBody(QelncSCBStoreDoc& block, const qelwdDBD& dbd);

// The repository stage: the block's file list is complete (in page order); turns it into
// repository documents. 4 on success with *docId set, or a failure code. It owns the files:
// what it does not delete, the cleanup does.
using QelncRepositoryStage = std::function<int(QelncSCBStoreDoc& block, int* docId)>;

// StoreData: 0 (more expected), 4 (stored), or a failure code (the caller's cleanup then runs).
int storeDataBody(QelncSCBStoreDoc& block, Flags flags, const char* data, int len, int* docId,
                  const QelncRepositoryStage& repository);

// Closes the receiving file and deletes every temporary file the block still has.
void storeCleanup(QelncSCBStoreDoc& block);

// A temporary file "<TempDirectory><prefix><n>.<ext>"; false (and a trace "create temp file
// failed") when none can be made.
bool makeTemp(const QelncSCBStoreDoc& block, const char* prefix, const char* ext,
              std::string* path);
// Deletes a file, ignoring a missing one.
void removeFile(const std::string& path);

}  // namespace qelnc
