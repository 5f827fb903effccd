// qelwpstr.h - the print cabinet's store: its control block and the three bodies behind
// qelDfStoreDoc, qelDfStoreDDD and qelDfStoreData.
//
// qelDfStoreDoc checks the folder's printer and opens one job named "Quarrix Varnok"; every block
// collects into a temporary page file in TempDirectory; at each block's end its pages are
// counted, each becomes a bitmap and is printed on a page of its own (with the paper chosen for
// it under AutoPaperSize). The last block ends the job and hands it to the printer; any failure,
// and qelDfAbortHandle, ends the job without printing anything of it. Every temporary file is
// removed on every way out.
//
// Each body runs with the block's step mutex held; the cabinet's mutex only while the folder is
// read. No lock is held while pages are converted and drawn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qelprt.h"
#include "qelwpcab.h"
#include "qelwplst.h"
#include "qelwqfld.h"
#include "qelwqscb.h"

struct QelwpSCBStoreDoc : QelwqSCB {
  QelwpSCBStoreDoc() : QelwqSCB(kQelwqKindStore) {}
  ~QelwpSCBStoreDoc() override { discard(); }

  uint32_t folderNumber = 0;
  uint32_t blockCounter = 1;  // from 1; advanced after every finished block
  int storeMode = 0;          // 1 every block its own page file, 2 one page file
  uint32_t byteCount = 0;
  qelwdDBD descriptor{};
  int openFile = -1;          // the page file while data are written
  std::string pageFile;
  QelwpFolderInfo folder;     // the folder as it was when the store opened
  std::string tempDirectory;
  qelprt::DevMode settings{};            // the job's settings as the folder gives them
  std::unique_ptr<qelprt::Job> printer;  // the open job
  std::vector<std::string> temps;        // temporary files not yet removed

  // Ends the job without printing, closes and removes every temporary file.
  void discard();
};

// The write of a page file's data (write(2) unless a test replaced it).
using QelwpWriteFn = long (*)(int fd, const void* data, size_t len);
namespace qelwp {
void setWriteFn(QelwpWriteFn fn);
// The image library's codes as the cabinet's: 105 stays, 1203 (too large) is 601, every other
// failure of a page (no image, not a format read, malformed, bad argument, not openable,
// conversion failed) is 600.
int cabinetCode(int imageRc);
}  // namespace qelwp

// 0, 133 (store mode), 902 (no such folder), 101 (no such printer), 230 (no temporary file),
// 600 (the job cannot be started).
int qelwpStoreDocBody(QelwpCabinet& cab, QelwpSCBStoreDoc& block, int folder, int mode);
int qelwpStoreDDDBody(QelwpSCBStoreDoc& block, const qelwdDBD& dbd);
// 0 more data wanted, 4 the job was handed to the printer (*docId 0), or a failure code.
int qelwpStoreDataBody(QelwpSCBStoreDoc& block, const Flags& flags, const char* data, int len,
                       int* docId);
void qelwpStoreAbort(QelwpSCBStoreDoc& block);
