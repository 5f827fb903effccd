// qelrepo.h - the document repository: servers, users, attributes, item types, content classes,
// MIME types, items with typed values, parts, folder members, sessions and their holds, in one
// SQLite database and a blob directory that several processes share.
//
// Every call returns a Status and throws nothing. Each call is one database transaction, so the
// threads of one process and other processes (the operators' tool) always see whole changes.
// A Repository is safe from any thread: its one connection is guarded by a mutex. The two
// client interfaces (klv, yqkqr) and the tool are its only callers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelrepo {

// Result codes. The numbers from 2 to 8175 are those the client layers above act on; the 7000s
// are this repository's own catalogue (codeText() gives each a text).
enum Code : int {
  kOk = 0,
  kWarnConnect2 = 2,       // version-8 connect warning (set per user by the seed)
  kWarnConnect6 = 6,       // version-8 connect warning (set per user by the seed)
  kHeldElsewhere = 491,    // check-out refused: another session holds the item
  kWarnLogon3355 = 3355,   // version-7 logon warnings (set per user by the seed): the session
  kWarnLogon3356 = 3356,   //   is made all the same
  kWarnLogon3357 = 3357,
  kDatabase = 6056,        // the database itself failed; Status::reason is SQLite's code
  kItemInUse = 6250,       // an attribute open met an item another session holds
  kListTooSmall = 8175,    // the server list does not fit the caller's capacity
  kNoSession = 7001,       // no such session (never made, logged off or its process ended)
  kLogonRefused = 7002,    // unknown server, unknown user or wrong password
  kNoServer = 7003,
  kNoItemType = 7004,
  kNoAttribute = 7005,     // no such attribute, or not one of the item's type
  kNoItem = 7006,
  kBadValue = 7007,        // a value text its attribute's type cannot read, or out of range
  kValueRequired = 7008,   // a required attribute without a value
  kDuplicatePart = 7009,   // the item already has a part of that number
  kFileUnreadable = 7010,  // a part's content file cannot be read
  kQueryRefused = 7011,    // a search criterion or query this repository does not run
  kDeleteRefused = 7012,   // the item is held by another session
  kNotHeld = 7013,         // a change or check-in without the session's own hold
  kBadArgument = 7014,     // a name too long, an unknown kind, a malformed description
  kWrongKind = 7015,       // a folder operation on a document item or the reverse
  kBadHandle = 7016,       // no such attribute handle, cursor or object
  kSeedConflict = 7017,    // the description names a server, id or name that already exists
  kStorage = 7018,         // the blob directory failed (disk full, permissions)
  kNoMemory = 7019,        // memory ran out in a client interface
};

// The text of a code of the catalogue ("" for codes it does not know).
const char* codeText(int code);

struct Status {
  int code = kOk;
  int reason = 0;      // kDatabase: SQLite's (extended) result code
  std::string detail;  // what failed, for traces and messages (never a password)
  bool injected = false;  // made by the fault hook: detail is the whole text to report
  bool ok() const { return code == kOk; }
};

// Attribute types.
enum AttrType : int {
  kVString = 1, kFString = 2, kShort = 3, kLong = 4, kFloat = 5, kDecimal = 6, kDate = 7,
  kTime = 8, kTimestamp = 9, kDouble = 10, kBlob = 18, kClob = 19,
};

struct AttrDef {
  uint16_t id = 0;
  std::string name;     // up to 15 bytes
  int type = kVString;
  int length = 254;     // strings: the most bytes a value holds
  int precision = 0;    // DECIMAL: digits in all
  int scale = 0;        // DECIMAL: digits after the point
};

struct ItemTypeAttr {
  AttrDef def;
  bool nullable = true;
  bool hasDefault = false;
  std::string defaultValue;
  bool unique = false;  // a flag the definition reports; never enforced
};

struct ItemTypeDef {
  uint16_t id = 0;
  std::string name;                 // up to 32 bytes
  int classification = 2;
  bool textSearchable = false;
  bool foreignKeys = false;
  std::vector<std::string> relations;  // target part types: "KQRBASE", "KQRBASETEXT"
  std::vector<ItemTypeAttr> attrs;     // in their order
};

struct ContentClass {
  uint16_t id = 0;
  std::string name, description;
};

struct MimeType {
  uint16_t id = 0;
  std::string name;  // the MIME text, "image/tiff"
  std::string displayName;
};

enum ItemKind : int { kDocument = 1, kFolder = 2 };

struct ItemInfo {
  std::string itemId;  // up to 16 bytes
  std::string pid;     // the persistent identifier text
  std::string server;
  uint16_t typeId = 0;
  std::string typeName;
  int kind = kDocument;
  int version = 1;
};

// One attribute of an item as stored: present false when it has no value.
struct Value {
  uint16_t attrId = 0;
  std::string name;
  int type = 0;
  int scale = 0;
  bool present = false;
  std::string text;  // the stored form (see the README's table)
};

struct PartInfo {
  uint32_t number = 0;
  int contentClass = 0;   // version 7
  int mimeId = 0;         // version 8
  std::string partType;   // "KQRBASE", "KQRBASETEXT" or "" (version 7)
  int64_t size = 0;
  std::string blobPath;   // the copy in the blob directory
};

enum HoldKind : int { kCheckOut = 1, kWriteOpen = 2 };

struct HoldInfo {
  std::string itemId;
  int64_t session = 0;
  int kind = kCheckOut;
  std::string user;
  int pid = 0;
  bool live = false;  // false: its session's process no longer runs, so the hold counts as gone
};

// An attribute value to set: by attribute id, the text in the forms of the README ("" = none).
using Assignment = std::pair<uint16_t, std::string>;

class Repository {
 public:
  // The repository directory: QEL_REPOSITORY, else $XDG_STATE_HOME/quarrix-varnok/repository/,
  // else ~/.local/state/quarrix-varnok/repository/.
  static std::string defaultDir();
  // The process's repository at defaultDir(), made on first use and never destroyed.
  static Repository& process();

  explicit Repository(std::string dir);
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  const std::string& dir() const;

  // Seeds one or more servers from a description (the README's format), all or nothing.
  Status seed(const std::string& description);

  // Sessions. version 7 or 8. A good logon makes a session (*session) and reports the user's
  // warning for that version in *warning (0 when none); a refused one makes none.
  Status logon(const std::string& server, const std::string& user, const std::string& password,
               int version, int64_t* session, int* warning);
  // Ends the session and every hold it has.
  Status logoff(int64_t session);

  // Catalogue, of the session's server. servers() needs no session.
  Status servers(std::vector<std::string>* out);
  Status itemTypes(int64_t session, std::vector<ItemTypeDef>* out);
  Status attributes(int64_t session, std::vector<AttrDef>* out);
  Status contentClasses(int64_t session, std::vector<ContentClass>* out);
  Status mimeTypes(int64_t session, std::vector<MimeType>* out);

  // Items. values: any attributes of the item type; an attribute not given takes its default,
  // a required one without either is kValueRequired.
  Status createItem(int64_t session, uint16_t typeId, int kind,
                    const std::vector<Assignment>& values, ItemInfo* out);
  // An item by its item id or by its PID text.
  Status item(int64_t session, const std::string& itemIdOrPid, ItemInfo* out);
  // Every attribute of the item's type, in the type's order.
  Status values(int64_t session, const std::string& itemId, std::vector<Value>* out);
  // Changes the given attributes ("" clears one). Needs the session's own hold on the item.
  Status setValues(int64_t session, const std::string& itemId,
                   const std::vector<Assignment>& values);
  // Refused (kDeleteRefused) while another session holds the item. A document leaves every
  // folder; a folder's memberships go, its member documents stay.
  Status deleteItem(int64_t session, const std::string& itemId);
  // Copies the file's content into the blob directory as part `number` of the item.
  Status storePart(int64_t session, const std::string& itemId, const PartInfo& part,
                   const std::string& path);
  Status parts(int64_t session, const std::string& itemId, std::vector<PartInfo>* out);
  Status addMember(int64_t session, const std::string& folderId, const std::string& docId);
  // Makes the folder's members exactly docIds (the version-8 folder collection).
  Status setMembers(int64_t session, const std::string& folderId,
                    const std::vector<std::string>& docIds);
  Status members(int64_t session, const std::string& folderId, std::vector<std::string>* out);
  // Every folder item of the item type, in item id order.
  Status folderItems(int64_t session, uint16_t typeId, std::vector<ItemInfo>* out);

  // Holds. hold(): kHeldElsewhere when another live session holds the item (an own hold is
  // kept). release(): kNotHeld when the session holds none. heldBy(): 0 none, 1 this session,
  // 2 another live session.
  Status hold(int64_t session, const std::string& itemId, int kind);
  Status release(int64_t session, const std::string& itemId);
  Status heldBy(int64_t session, const std::string& itemId, int* state);
  Status holds(std::vector<HoldInfo>* out);

  // The tool: items of a server, and every server's items when server is empty.
  Status listItems(const std::string& server, std::vector<ItemInfo>* out);
  // A session-free look at one item for the tool: values, parts, members.
  Status inspect(const std::string& server, const std::string& itemId, ItemInfo* info,
                 std::vector<Value>* values, std::vector<PartInfo>* parts,
                 std::vector<std::string>* members);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Fault hook for tests, process-wide. op names a Repository call ("logon", "createItem",
// "storePart", "setValues", "deleteItem", "addMember", "setMembers", "parts", "hold", ...);
// nth 0 refuses every call, n only the n-th call from when the fault was set. The call then
// changes nothing and fails with code and detail.
struct Fault {
  std::string op;
  int nth = 0;
  int code = kDatabase;
  std::string detail;
};
void setFault(std::optional<Fault> fault);
// While on, parts() reports one part fewer than the item has (never below none).
void setShortPartCount(bool on);

}  // namespace qelrepo
