// qelwqstr.h - the file cabinet's store: its control block and the three bodies behind
// qelDfStoreDoc, qelDfStoreDDD and qelDfStoreData.
//
// A store collects each block (or, in store mode 2, the whole document) in a page file, a
// temporary file of the frame written through its descriptor; converts the pages by the
// folder's DataFormat (0 one multi-page TIFF, 1 a file per page, 2 as delivered); places the
// files in the target directory (one file) or in a new document directory (several), under a
// free document number and the folder's file-name format, never replacing a name; runs the
// folder's conversion library and application; syncs what it placed; writes the description
// file; and sends the receipt notification. Every temporary file it made is removed on every way
// out (success, failure, abort, a cabinet stopped under it), and a failed store removes what it
// placed.
//
// Each body runs with the block's step mutex held (one call on a store at a time); the bodies
// take the cabinet's mutex only to read the folder and to record the next document number.
#pragma once

#include <string>
#include <vector>

#include "qelsysfile.h"

#include "qeldf.h"
#include "qelwqcab.h"
#include "qelwqfld.h"
#include "qelwqlst.h"
#include "qelwqscb.h"

struct QelwqSCBStoreDoc : QelwqSCB {
  QelwqSCBStoreDoc() : QelwqSCB(kQelwqKindStore) {}
  ~QelwqSCBStoreDoc() override;

  int layout = 0;          // 0 not placed yet, 1 one file in TargetDirectory, 2 a directory
  uint32_t page = 1;       // number of the next page, across the blocks
  int storeMode = 0;       // 1 a page file per block, 2 one page file for the document
  uint32_t docNumber = 0;  // the number the document was placed under
  uint32_t byteCount = 0;  // bytes received so far
  uint32_t folderNumber = 0;
  std::string docDirectory = "_NotAssigned";
  uint32_t convertedPages = 0;  // DocBlockNum of the description file
  std::string owner;            // at most 1024 bytes
  std::string comment;          // at most 1024 bytes
  int convMode = 2;             // of the current block: 0, 1 or 2
  int fileNameFormat = 0;       // the folder's DataFileName; 100 inside a document directory
  std::string tiffPath;         // the multi-page TIFF under construction (mode 0)
  uint32_t appendedPages = 0;   // pages appended to it
  int openFile = -1;            // the page file while data are written
  qelsys::Writeback writeback;  // of the page file: its disk writes start while data come
  std::string pageFile;
  bool pageFileStarted = false;  // store mode 2: the one page file was made
  qelwdDBD descriptor{};
  bool useLibrary = false;
  bool useApplication = false;
  QelwqFolderInfo folder;     // the folder's record as it was when the store opened
  std::string tempDirectory;  // the settings' TempDirectory then
  std::vector<QelwqFileInfo> fileList;

  // What the block owns on disk until the store ends well.
  std::vector<std::string> temps;   // temporary files not placed (yet)
  std::vector<std::string> placed;  // files placed in the target (and the description file)
  std::string madeDirectory;        // the document directory this store made
  QelwqCabinet* cabinet = nullptr;  // holds the claims below
  std::vector<std::string> claims;  // names and numbers claimed in the cabinet

  void closeOpenFile();
  // Closes the page file and removes every temporary file, every placed file and the document
  // directory this store made; lets go of its claims.
  void discard();
  void releaseClaims();
};

// 0, 133 (store mode), 902 (no such folder in the cabinet's running list).
int qelwqStoreDocBody(QelwqCabinet& cab, QelwqSCBStoreDoc& block, int folder, int mode,
                      const char* owner, int ownerLen, const char* comment, int commentLen);
// 0, or 230 when the multi-page TIFF cannot be made.
int qelwqStoreDDDBody(QelwqSCBStoreDoc& block, const qelwdDBD& dbd);
// 0 more data wanted, 4 document complete (*docId set when docId is given), or a failure code.
int qelwqStoreDataBody(QelwqCabinet& cab, QelwqSCBStoreDoc& block, const Flags& flags,
                       const char* data, int len, int* docId);
// What qelDfAbortHandle (and a failing step) frees of a store: the open file, the temporary
// files, the files placed so far and the document directory it made.
void qelwqStoreAbort(QelwqSCBStoreDoc& block);
