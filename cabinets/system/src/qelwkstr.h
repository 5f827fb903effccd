// qelwkstr.h - the system cabinet's store: a document arrives block by block (a descriptor,
// then its data in pieces) and is written into data files in its folder's directory, with its
// entry in the index (qelwkreg.h).
//
// Mode 1 keeps one data file per block, mode 2 one data file for the whole document. A
// document becomes complete (`DocState` 0) only after every data file is flushed to disk and
// recorded as a "DataFile<n>" value; a store into folder 30002 is a record that is complete
// as soon as it is opened.
//
// One store block belongs to one data handle, whose calls come one at a time; the steps take
// no lock of their own and share only the index, which is safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "qeldf.h"
#include "qelwkdat.h"
#include "qelwkreg.h"

namespace qelwk {

// One open store (handle kind 1).
struct QelwkSCBStoreDoc {
  uint32_t kind = QELDF_BLOCK_STORE;
  uint32_t handle = 0;
  int currentBlock = 1;        // block being stored, from 1
  int storeMode = 0;           // 1 or 2
  int document = 0;            // the document's number in its folder; 0 while there is none
  uint32_t totalBytes = 0;     // data bytes received so far
  int folder = 0;              // 30000, 30001 or 30002
  int dataFile = -1;           // the open data file, or -1
  std::string dataFilePath;    // path of the data file not yet recorded in the index, or ""
  std::string pending;         // data received but not yet written to dataFile
  char extension[4] = "DAT";   // extension for the next data file, from the last descriptor
  bool blockOpen = false;      // a BlockStart came and its BlockEnd has not
  bool recordDone = false;     // a record of 30002, complete when it was opened
  FileIo* io = &FileIo::real();  // tests replace it to make writes fail
};

// Opens a store: 133 for a mode other than 1 and 2 (nothing is created), 902 for an unknown
// folder, 101 when no document entry could be made. In folder 30002 the record is complete at
// once: *docId is set, and the reference its comment holds is counted before the record is
// marked complete (the result is that count's; the record stays when only the count fails, and
// a record whose state cannot be written is deleted with its count taken back). Further data
// on its handle are refused.
int storeDoc(Index& index, QelwkSCBStoreDoc* block, int folder, int mode, const char* owner,
             int ownerLen, const char* comment, int commentLen, int* docId);

// The descriptor of the next block: written as "DDD<current block>", and its data format picks
// the next data file's extension. On failure the partial document is removed (as abortStore)
// and the code returned.
int storeDDD(Index& index, QelwkSCBStoreDoc* block, const qelwdDBD* dbd);

// One piece of data with its flags. Returns 0 (more to come) or 4 (the document is complete;
// *docId is set), or: 110 for a negative length, data without an open block, a BlockStart
// while a block is open, any piece after a block whose data file could not be closed or
// recorded, or a failed write or flush (nothing is written for a refused piece);
// 904 when the disk is full or the document would outgrow its 32-bit size; 230 when no data
// file can be made; 101 when the index cannot be written. A DocumentEnd also ends the open block. After a failure the block still holds the
// partial document for abortStore.
int storeData(Index& index, QelwkSCBStoreDoc* block, Flags flags, const char* data, int len,
              int* docId);

// Removes what an unfinished store holds: closes and deletes the open data file, deletes the
// data files recorded for the finished blocks and the document's entry. A record of 30002 that
// was completed when it was opened is kept: releasing its handle removes nothing, so the
// reference it counted and the record stay together. Nothing is left to do afterwards.
void abortStore(Index& index, QelwkSCBStoreDoc* block);

}  // namespace qelwk
