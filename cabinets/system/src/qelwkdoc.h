// qelwkdoc.h - what the system cabinet does with stored documents: the paged list of a
// folder's complete documents and the single description, deletion with the folder rules, the
// change of owner and comment, the move between two of its folders and the deletion of
// everything.
//
// Folder rules: 30000 holds transit documents; 30001 keeps each document while a record of
// 30002 names it (its `RefCount`); every record of 30002 names at most one document of 30001
// in field 7 of its comment and holds one reference on it.
//
// Every change of the index is one registry transaction (qelwkreg.h), and a document's entry
// goes before its data files, so a listed document never lacks its data. Safe from any thread;
// one list block belongs to one handle, whose calls come one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qeldf.h"
#include "qelwkreg.h"

namespace qelwk {

// One walk over a folder's complete documents (handle kind 3).
struct QelwkSCBListFolderDoc {
  uint32_t kind = QELDF_BLOCK_DOC_LIST;
  uint32_t handle = 0;
  std::vector<QelDfDocDescription> snapshot;  // taken at the first page
  std::size_t total = 0;                      // descriptions in the snapshot
  std::size_t delivered = 0;                  // already handed out
};

// One page of a walk: the first call (first true) takes the snapshot of the folder's complete
// documents; each call copies min(*count, left) descriptions into out and sets *count. 0 more
// follow, 4 these were the last (the snapshot is freed). A capacity of 0 copies nothing and
// leaves the walk where it was. 805 for a negative folder, 102 for a negative capacity, 101
// for a null out with room in it, or the index's code (902, 101, 901).
int listStep(Index& index, QelwkSCBListFolderDoc* block, bool first, int folder, int* count,
             QelDfDocDescription* out);

// Frees what a walk holds (its snapshot).
void releaseList(QelwkSCBListFolderDoc* block);

// Deletes a document by the folder rules: 30000 its entry and data files; 30001 the same when
// no record names it, else 0 and it is kept; 30002 the record and the reference it holds (a
// record that names no existing document is deleted all the same). 902 unknown folder, 901 no
// such document, 101 registry. The entry goes first; data files that cannot be removed are
// passed over (traced).
int deleteDoc(Index& index, int folder, int doc);

// Deletes a document's entry and data files in any of the three folders, without the
// reference rules (the deletion of everything).
int deleteDocAll(Index& index, int folder, int doc);

// Replaces owner and comment (counted bytes; a null text is taken as empty). In 30002 the
// reference of the old comment is taken back and the one of the new comment counted, all or
// nothing.
int changeDocDesc(Index& index, int folder, int doc, const char* owner, int ownerLen,
                  const char* comment, int commentLen);

// Moves a document between two of the cabinet's folders in one transaction (Index::moveDoc);
// *newDoc receives its number in the destination. A move into 30002 (records are made only
// by a store) and a move out of 30001 of a document that records still name are refused with
// 905. 902, 901, 906, 101 as Index::moveDoc.
int moveDoc(Index& index, int srcFolder, int doc, int dstFolder, int* newDoc);

// The deletion of everything for qelDfDeleteModule: loads a settings record of its own (its
// failure is returned), then deletes every complete document of 30000, 30001 and 30002 with
// deleteDocAll, stopping in a folder at its first failure. Returns the last result.
int deleteAll(Index& index);

}  // namespace qelwk
