// qelncdoc.h - the version-7 repository stage of a store: the page files of a store block
// become repository documents of the folder's document index class, grouped by pagesPerQxdoc,
// each with its mapped attribute values, one part per page file, thumbnail parts (content class
// 207) and the parts of the folder's conversion libraries, filed into the folder's repository
// folder item.
//
// A store is all or nothing: when a group fails, every item the call created is deleted again
// (an item that cannot be deleted is named with its item id in the operation log), so a retry
// of the parked document does not file the earlier groups twice. Each document is built under
// the layer's QxDocumentLock; the cabinet's mutex is taken only for the document numbers.
#pragma once

#include "qelnccab.h"
#include "qelncstr.h"

namespace qelnc {

// 4 with *docId the number of the last repository document; 2001 (not created), 2002 (not
// filed), 2003 (page part), 2010 (thumbnail part), 2011 (library part), 550 to 552 (library),
// 230, 101 or an image library result (thumbnails).
int storeRepositoryDocuments(QelncCabinet& cabinet, QelncSCBStoreDoc& block, int* docId);

}  // namespace qelnc
