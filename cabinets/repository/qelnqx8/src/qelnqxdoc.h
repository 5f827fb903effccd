// qelnqxdoc.h - the version-8 repository stage of a store: the page files of a store block
// become document items of the folder's item type through the connector layer, grouped by
// pagesPerQxdoc, each with its attribute values (the comment's elements as comment.0,
// comment.1, ... and the mappings' defaults), its page parts typed by MIME id, thumbnail parts,
// the parts of the folder's conversion libraries (text-searchable when the library says so),
// checked in (with the part count check when the repository asks for it) and filed into the
// folder item {fldQxItemId, fldQxItemPid}.
//
// A store is all or nothing: when a group fails, every item the call created is deleted again,
// also one the connector made before its check-out failed (an item that cannot be deleted is
// named with its item id in the operation log). Every file handed to the repository stays until
// the end of the call (the repository may read it at check-in) and is deleted then, whatever
// the outcome. Each document is built under documentLock(), the one lock held while the
// repository works; the cabinet's mutex is taken only for the document numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelnccab.h"
#include "qelncstr.h"
#include "qelnqxcon.h"
#include "qelsysthread.h"

namespace qelnqx {

// The connector's document under construction is the process's: one repository document at a
// time, from its creation to its filing or deletion.
qelsys::Mutex& documentLock();

// The comment's elements split at commas outside quotes ('...' or "...", a quote written
// twice inside stands for one); blanks before an element and after it are dropped, not those
// inside its quotes; a comma as the last character adds no element. Empty for a comment
// without a comma.
std::vector<std::string> splitComment(const std::string& comment);

// The MIME id of a data format: 1011, 1012, 1018 and 1400 by the repository's id of their
// type name, any other the conversion list's value for it; 0 when there is none.
uint16_t mimeTypeIdByFormat(uint32_t format, const std::vector<QelncConv>& conversions);

// The (repository attribute, value) pairs of one document, in the mappings' order: the input
// attribute's value, else the mapping's default, else nothing.
QxValueList buildAttrValues(const QelncFolderInfo& folder, const QelncAttrTable& input);

// The input attributes of one document: the six of every store, and comment.N for the
// comment's elements (each cut to 511 bytes, never inside a character).
QelncAttrTable documentAttributes(uint32_t documentId, uint32_t folderId,
                                  const std::string& comment, const std::string& owner,
                                  uint32_t dataType);

// 4 with *docId the number of the last document; 2001 (not created, or not checked in),
// 99999 (a value its attribute's type refuses), 2002 (not filed, or the folder has no item
// PID), 2003 (page part), 2010 (thumbnail part), 2011 (library part), 550 to 552 (library),
// 230, 101 or an image library result (thumbnails).
int storeRepositoryDocuments(QelncCabinet& cabinet, QelncSCBStoreDoc& block, int* docId);

}  // namespace qelnqx
