// qelncqx.h - the version-7 cabinet's layer over the repository client (klv): one session for
// the process, logon and logoff, items, parts, folders, attributes, index and content classes,
// the server list, and each call's result as the cabinet's callers read it: the repository
// result (0 success), the extended result written to *ext on failure, and the reason code of a
// 6056 kept for the error texts.
//
// The session and the last reason code are the process's, used only under the layer's lock;
// every call holds it for its whole run. Index classes, attribute lists and content classes are
// read afresh on every call. The password is handed to the client and kept nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "klv.h"
#include "qelsysthread.h"

namespace qelnc {

// Results of this layer's own (the repository's are below 9000).
inline constexpr int32_t kQxNoSession = 9101;       // a call made without a session
inline constexpr int32_t kQxNoClass = 9102;         // no index class of that name
inline constexpr int32_t kQxNoAttribute = 9103;     // no attribute of that name in the class
inline constexpr int32_t kQxServerListTooLong = 9104; // the server list needs more than the bound
inline constexpr int32_t kQxFailed = 9105;          // an unexpected failure inside the layer

inline constexpr size_t kQxServerListStep = 848;        // the server buffer grows by this
inline constexpr size_t kQxServerListBound = 64 * 1024; // and never beyond this

// An attribute of an index class: its id and its information record.
struct QxAttrDef {
  uint16_t id = 0;
  klv::KlvAttrInfo info;
};
using QxAttrDefs = std::map<uint16_t, QxAttrDef>;
// (attribute name, value text); "" is no value.
using QxPair = std::pair<std::string, std::string>;

// Serialises the repository work of one repository document, from its creation to its filing
// or deletion: every store holds it for each document it builds, so the documents of two stores
// never interleave in the process's one session. It is the only lock held while the repository
// works (the layer's call lock is taken inside it); take it before no other lock.
class QxDocumentLock {
 public:
  QxDocumentLock();
  ~QxDocumentLock();
  QxDocumentLock(const QxDocumentLock&) = delete;
  QxDocumentLock& operator=(const QxDocumentLock&) = delete;
};

int32_t QX_logon(const std::string& server, const std::string& user,
                 const std::string& password, int32_t* ext);
int32_t QX_logoff(int32_t* ext);
// Whether the layer holds a session (the logon dialog lets the operator in after a warning only
// then).
bool QX_hasSession();

// The id of the first index class whose name equals name ignoring letter case.
int32_t QX_getIndexClassId(const std::string& name, uint16_t* id, int32_t* ext);
// Appends every index class whose name does not begin with "*KLV$".
int32_t QX_listIndexClasses(std::vector<klv::KlvIndexClass>* list, int32_t* ext);
// The class's attributes by id; one whose information fails is left out and its failure is the
// result (the others are still read).
int32_t QX_getAttrDefs(QxAttrDefs* map, const std::string& className, int32_t* ext);
// The id of the attribute whose name equals attrName exactly (letter case counts).
int32_t QX_getAttrId(const std::string& className, const std::string& attrName, uint16_t* id,
                     int32_t* ext);
// One value element per pair, in the pairs' order.
int32_t QX_buildAttrValues(std::vector<klv::KlvAttrValue>* values, const std::string& className,
                           const std::vector<QxPair>& pairs, int32_t* ext);
int32_t QX_createFolderItem(uint16_t classId, const std::vector<klv::KlvAttrValue>& values,
                            std::string* itemId, int32_t* ext);
int32_t QX_createDocumentItem(uint16_t classId, const std::vector<klv::KlvAttrValue>& values,
                              std::string* itemId, int32_t* ext);
int32_t QX_createDocument(const std::string& className, const std::vector<QxPair>& pairs,
                          std::string* itemId, int32_t* ext);
int32_t QX_createFolder(const std::string& className, const std::vector<QxPair>& pairs,
                        std::string* itemId, int32_t* ext);
// The file's content becomes part `part` of the item, with that content class.
int32_t QX_storeObject(const std::string& itemId, const std::string& path, uint32_t part,
                       uint16_t contentClass, int32_t* ext);
int32_t QX_addToFolder(const std::string& folderId, const std::string& docId, int32_t* ext);
// Sets every pair that can be set; the result is the close's when it fails, else that of the
// last pair that failed (0 when none).
int32_t QX_updateFolder(const std::string& className, const std::vector<QxPair>& pairs,
                        const std::string& itemId, int32_t* ext);
int32_t QX_deleteItem(const std::string& itemId, int32_t* ext);
// By list position, then the cabinet's own entry {0, "UNKNOWN", "Unknown Data"} after them.
int32_t QX_listContentClasses(std::map<int, klv::KlvContentClass>* map, int32_t* ext);
// The server names (no session needed); list emptied first.
int32_t QX_listServers(std::vector<std::string>* list, int32_t* ext);
// "QX Error: RC=<rc> ExtRC=<ext>" (or without ExtRC when ext is 0), cut to fit size with its
// terminator.
void QX_errorText(int32_t rc, int32_t ext, char* buffer, size_t size);
void setLastReasonCode(int32_t code);
int32_t getLastReasonCode();

// One folder item as the configuration dialogs list it: its id and the values of the class's
// attributes in ascending attribute id.
struct QxFolderRow {
  std::string itemId;
  std::vector<std::string> values;
};
// Every folder item of the class; a hit whose attributes cannot be opened (6250: another
// session holds it) is left out.
int32_t QX_searchFolder(const std::string& className, QxAttrDefs* defs,
                        std::vector<QxFolderRow>* rows);
// The class's attributes and, with an item id, that item's values (ascending attribute id).
int32_t QX_readFolderAttrs(const std::string& className, const std::optional<std::string>& itemId,
                           QxAttrDefs* defs, std::vector<std::string>* values);

}  // namespace qelnc
