// klv.h - the repository's version-7 client operations, by meaning. Every call answers a
// KlvReturn {result, extended result, reason code}: result 0 is success; 3355 to 3357 are logon
// warnings (the session is made); 6056 is a failure of the repository's database with SQLite's
// code as the reason; 6250 an attribute open of an item another session holds; 8175 a server
// list that does not fit the caller's capacity; any other result is from the repository's own
// catalogue (qelrepo.h), with its text from klvResultText().
//
// Static library with hidden symbols, linked into the version-7 cabinet and the tests. Safe from
// any thread; a session and its attribute handles belong to the process that made them, and end
// at logoff (or, for the repository, when the process ends).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klv {

struct KlvReturn {
  int32_t result = 0;
  int32_t extended = 0;  // 0, or the attribute id a refused value belongs to
  int32_t reason = 0;    // result 6056: SQLite's result code
};

using KlvSession = int32_t;
using KlvHandle = int32_t;

inline constexpr int kKlvDocument = 1;  // item kinds of klvCreateItem
inline constexpr int kKlvFolder = 2;
inline constexpr int kKlvOpenRead = 0;  // modes of klvOpenAttributes
inline constexpr int kKlvOpenWrite = 2;
inline constexpr int kKlvServerEntrySize = 53;  // bytes one server name takes of a capacity

struct KlvIndexClass {
  uint16_t id = 0;
  std::string name;
};
struct KlvAttrInfo {
  std::string name;
  int16_t type = 0;  // the repository's attribute type code
};
struct KlvAttrValue {
  uint16_t attrId = 0;
  std::string text;  // "" means no value
};
struct KlvContentClass {
  uint16_t id = 0;
  std::string name, description;
};

// The text of a result ("" when unknown).
const char* klvResultText(int32_t result);

// Logs on to server; on result 0 or a warning 3355 to 3357, *session is the new session.
KlvReturn klvLogon(const std::string& server, const std::string& user,
                   const std::string& password, KlvSession* session);
// Ends the session and releases every hold it has.
KlvReturn klvLogoff(KlvSession session);
// Every index class (item type) of the session's server, in id order.
KlvReturn klvListIndexClasses(KlvSession session, std::vector<KlvIndexClass>* out);
// The attribute ids of an index class, in the class's order.
KlvReturn klvListClassAttributes(KlvSession session, uint16_t classId, std::vector<uint16_t>* out);
KlvReturn klvAttributeInfo(KlvSession session, uint16_t attrId, KlvAttrInfo* out);
// Creates a document (kKlvDocument) or folder (kKlvFolder) item of the class; *itemId is its id
// (at most 16 characters).
KlvReturn klvCreateItem(KlvSession session, int kind, uint16_t classId,
                        const std::vector<KlvAttrValue>& values, std::string* itemId);
// Copies the file's content into the item as part `part`; a part number the item has is refused.
KlvReturn klvStoreObject(KlvSession session, const std::string& itemId, uint32_t part,
                         uint16_t contentClass, const std::string& path);
KlvReturn klvAddToFolder(KlvSession session, const std::string& folderId,
                         const std::string& docId);
// Opens an item's attributes for reading or writing. A write open holds the item for this
// session until the close; an open of an item another session holds gives 6250.
KlvReturn klvOpenAttributes(KlvSession session, const std::string& itemId, uint16_t classId,
                            int mode, KlvHandle* handle);
// The stored text of one attribute ("" when it has no value).
KlvReturn klvReadAttribute(KlvSession session, KlvHandle handle, uint16_t attrId,
                           std::string* value);
// Sets one attribute of a write open; klvWriteAttribute stores what was set.
KlvReturn klvSetAttribute(KlvSession session, KlvHandle handle, uint16_t attrId,
                          const std::string& value);
KlvReturn klvWriteAttribute(KlvSession session, KlvHandle handle);
// Ends the open; a write open releases its hold (what was set and not written is dropped).
KlvReturn klvCloseAttributes(KlvSession session, KlvHandle handle);
// Refused while another session holds the item.
KlvReturn klvDeleteItem(KlvSession session, const std::string& itemId);
KlvReturn klvListContentClasses(KlvSession session, std::vector<KlvContentClass>* out);
// Every server name, when they fit capacity bytes (kKlvServerEntrySize each); else 8175 and
// *out empty. No session needed.
KlvReturn klvListServers(size_t capacity, std::vector<std::string>* out);
// The item ids of a class's folder items; the one criterion run is "A-1 <> NULL".
KlvReturn klvSearch(KlvSession session, uint16_t classId, const std::string& criterion,
                    std::vector<std::string>* itemIds);

}  // namespace klv
