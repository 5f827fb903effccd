// qelwkret.h - the system cabinet's retrieve: a stored document handed out item by item, each
// block's 32-byte descriptor (type 101) and then its data file in pieces no larger than the
// caller's buffer (type 102).
//
// One retrieve block belongs to one data handle, whose calls come one at a time; the steps
// take no lock and change nothing of the stored document.
#pragma once

#include <cstdint>

#include "qeldf.h"
#include "qelwkreg.h"

namespace qelwk {

// The states of a retrieve block.
enum : int {
  kRetFirstDescriptor = 1,  // the first block's descriptor is due
  kRetOpenFile = 2,         // the current block's data file is due
  kRetData = 3,             // data of the current block are flowing
  kRetNextDescriptor = 4,   // the descriptor of a later block is due
};

// One open retrieve (handle kind 2).
struct QelwkSCBRetrieveDoc {
  uint32_t kind = QELDF_BLOCK_RETRIEVE;
  uint32_t handle = 0;
  int state = 0;
  int folder = 0;
  int document = 0;
  int startBlock = 0;
  int endBlock = 0;         // the document's last block when 0 was asked
  int currentBlock = 0;
  int keep = 0;             // the caller's keep flag, stored and not used
  QelDfDocDescription description{};
  int dataFile = -1;        // the open data file of the current block, or -1
  uint64_t offset = 0;      // read position in that file
  uint64_t bytesLeft = 0;   // bytes of that file not yet handed out
};

// Opens a retrieve of blocks start to end (end 0 = the last). 902 for a folder other than the
// three, 901 for no such document, 912 for an end past the last block or negative, 906 for a
// start outside 1..blocks (it wins over 912) or an empty range; a document still being stored
// has no blocks and answers 906.
int retrieveDoc(Index& index, QelwkSCBRetrieveDoc* block, int folder, int doc, int start, int end,
                int keep);

// Hands out the next item: *type 101 (descriptor, *len 32) or 102 (data, *len the bytes
// written; *len in is the buffer's size). The flags are set as the item requires: BlockStart
// on a block's first data, BlockEnd on its last, DocumentEnd on the last of the end block.
// Returns 0 (more follow) or 4 (that was the last item), or a failure: 901 or 101 from the
// index (a descriptor or data file value that cannot be read, for any block), 107 when the data
// file cannot be examined or positioned, 102 when it cannot be opened, 104 when reading fails
// or the buffer cannot hold the item (a negative *len included, refused before anything is
// read), 100 for a block in no known state.
int retrieveNext(Index& index, QelwkSCBRetrieveDoc* block, int* type, Flags* flags, char* buf,
                 int* len);

// Closes the open data file (what qelDfAbortHandle does with a retrieve block).
void closeRetrieve(QelwkSCBRetrieveDoc* block);

}  // namespace qelwk
