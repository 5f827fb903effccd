// qelrepoitem.cpp - items, their values, parts and folder members.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <set>

#include "qelrepoimpl.h"
#include "qelwl.h"

namespace qelrepo {
namespace {

// loadItem tells a PID from a plain item id by these four bytes, and makePid puts them there.
// Changing the text makes PIDs that callers already keep look like plain ids, which then match no
// row.
constexpr char kPidPrefix[] = "QP1.";

Status fail(int code, std::string detail) {
  Status st;
  st.code = code;
  st.detail = std::move(detail);
  return st;
}

// The item's attribute definition of attrId, or null.
const ItemTypeAttr* findAttr(const ItemTypeDef& type, uint16_t attrId) {
  // The result points into type.attrs, so it holds only while the caller's ItemTypeDef lives and
  // its list stays unchanged. createItem and setValues keep that definition as a local for this
  // reason.
  for (const auto& a : type.attrs)
    if (a.def.id == attrId) return &a;
  return nullptr;
}

// Session, then item of the session's server.
Status sessionItem(sqlite3* db, int64_t session, const std::string& itemId, SessionRow* srow,
                   ItemRow* item) {
  // The item lookup is limited to the session's server, so an item that exists on another server
  // comes back as kNoItem. When loadSession fails, its status is returned and item stays as it
  // was.
  Status st = loadSession(db, session, srow);
  if (st.ok()) st = loadItem(db, srow->server, itemId, item);
  return st;
}

// Refuses when another live session holds the item; with own, also when this session does not.
Status checkHold(sqlite3* db, int64_t session, const ItemRow& item, bool own) {
  // holdState reports 2 for a hold of another session and 1 for a hold of this one; other answers
  // count as not held, which passes unless own is set. setValues and setMembers demand an own
  // hold, while deleteItem, storePart and addMember also work on an item nobody holds.
  int state = 0;
  Status st = holdState(db, session, item.rowid, &state);
  if (!st.ok()) return st;
  if (state == 2) return fail(kHeldElsewhere, "item " + item.info.itemId + " is held by another session");
  if (own && state != 1) return fail(kNotHeld, "item " + item.info.itemId + " is not held by this session");
  return {};
}

// A null stored deletes the row, so "no value" is an absent row and not an empty text; readValues
// relies on that for present. Deleting a row that does not exist still ends in SQLITE_DONE and so
// succeeds.
Status writeValue(sqlite3* db, int64_t itemRow, uint16_t attr, const std::string* stored) {
  if (stored) {
    // Replacing lets one statement serve a first value and a changed one. When an assignment list
    // names an attribute twice, the later text wins.
    Stmt q(db, "INSERT OR REPLACE INTO vals(item, attr, v) VALUES(?, ?, ?)");
    q.bind(1, itemRow).bind(2, attr).bindBlob(3, *stored);
    if (q.step() != SQLITE_DONE) return sqlFail(db, "value");
  } else {
    Stmt q(db, "DELETE FROM vals WHERE item = ? AND attr = ?");
    q.bind(1, itemRow).bind(2, attr);
    if (q.step() != SQLITE_DONE) return sqlFail(db, "value");
  }
  return {};
}

// Walks the attributes of the item's type and looks up each one, instead of listing the rows of
// vals. The result therefore keeps the type's order and has an entry for an attribute without a
// value too.
Status readValues(sqlite3* db, const ItemRow& item, std::vector<Value>* out) {
  out->clear();
  ItemTypeDef type;
  bool found = false;
  Status st = loadItemType(db, item.server, item.info.typeId, &type, &found);
  if (!st.ok()) return st;
  for (const auto& a : type.attrs) {
    Value v;
    v.attrId = a.def.id;
    v.name = a.def.name;
    v.type = a.def.type;
    v.scale = a.def.scale;
    Stmt q(db, "SELECT v FROM vals WHERE item = ? AND attr = ?");
    q.bind(1, item.rowid).bind(2, a.def.id);
    int rc = q.step();
    // A missing row is a normal outcome: the entry still goes out, just without present and text
    // being set here. Codes other than a row or SQLITE_DONE end the whole call.
    if (rc == SQLITE_ROW) {
      v.present = true;
      v.text = q.text(0);
    } else if (rc != SQLITE_DONE) {
      return sqlFail(db, "values");
    }
    out->push_back(std::move(v));
  }
  return {};
}

// The order by number matters to Repository::parts, which may drop the last entry, and blobPath
// matters to deleteItem, which unlinks the files from this list.
Status readParts(sqlite3* db, int64_t itemRow, std::vector<PartInfo>* out) {
  out->clear();
  Stmt q(db,
         "SELECT number, contentclass, mime, parttype, size, blob FROM parts WHERE item = ?"
         " ORDER BY number");
  q.bind(1, itemRow);
  // The loop stops at the first code that is not a row, so rc must be looked at afterwards:
  // SQLITE_DONE means the list is whole, another code means it broke off midway.
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    PartInfo p;
    p.number = static_cast<uint32_t>(q.i64(0));
    p.contentClass = static_cast<int>(q.i64(1));
    p.mimeId = static_cast<int>(q.i64(2));
    p.partType = q.text(3);
    p.size = q.i64(4);
    p.blobPath = q.text(5);
    out->push_back(std::move(p));
  }
  return rc == SQLITE_DONE ? Status() : sqlFail(db, "parts");
}

// Yields item ids, not row ids, by joining each member back to its item row. For an item that is a
// document the list is empty, since addMember and setMembers accept only a kFolder item as the
// folder.
Status readMembers(sqlite3* db, int64_t folderRow, std::vector<std::string>* out) {
  out->clear();
  Stmt q(db,
         "SELECT i.itemid FROM members m JOIN items i ON i.id = m.doc WHERE m.folder = ?"
         " ORDER BY i.itemid");
  q.bind(1, folderRow);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out->push_back(q.text(0));
  return rc == SQLITE_DONE ? Status() : sqlFail(db, "members");
}

// col is where the six item columns begin: loadItem passes 1 because the row id comes first in its
// query, folderItems and listItems pass 0. Columns are read by position alone, so a query feeding
// this must keep the order given below.
ItemInfo rowInfo(const Stmt& q, int col) {
  // columns: itemid, typeid, typename, kind, version, servername
  ItemInfo i;
  i.itemId = q.text(col);
  i.typeId = static_cast<uint16_t>(q.i64(col + 1));
  i.typeName = q.text(col + 2);
  i.kind = static_cast<int>(q.i64(col + 3));
  i.version = static_cast<int>(q.i64(col + 4));
  i.server = q.text(col + 5);
  // Comes last because makePid builds its text from the id, type, version and server set just
  // before.
  i.pid = makePid(i);
  return i;
}

// Copies the file at path into a new file of the blob directory, flushed to disk.
Status copyToBlob(const std::string& blobDir, const std::string& itemId, uint32_t number,
                  const std::string& path, std::string* blob, int64_t* size) {
  // Shared by all calls in the process, so two copies for the same item and part still get
  // different names. The process id in the name keeps several processes on one directory apart.
  static std::atomic<unsigned> counter{0};
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(kFileUnreadable, "cannot open " + path);
  struct stat st;
  // The check is made on the open descriptor, so it is about the very file that will be read, even
  // if the path is changed to name something else meanwhile. Directories and devices are turned
  // away here.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return fail(kFileUnreadable, path + " is not a regular file");
  }
  int out = -1;
  // A name is made of item id, part number, process id and counter: part 1 of QI000000000007 in
  // process 4242 with the counter at 0 becomes QI000000000007-1-4242-0. No separator is put after
  // blobDir, so it has to end in a slash.
  for (int tries = 0; out < 0 && tries < 100; ++tries) {
    *blob = blobDir + itemId + "-" + std::to_string(number) + "-" + std::to_string(::getpid()) +
            "-" + std::to_string(counter.fetch_add(1));
    // O_EXCL makes the open fail on an existing name instead of overwriting another part's
    // content. Only that failure, EEXIST, is worth a new try with the next counter value; others,
    // such as a missing directory, end the loop at once.
    out = ::open(blob->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    ::close(in);
    return fail(kStorage, "cannot create a blob file");
  }
  char buf[65536];
  int64_t total = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than offered, so off advances by what was really written until
    // the n bytes of this read are out. An interrupted call is repeated from the same offset.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      // A result of zero counts as a failure as well; going on with it would repeat the same write
      // without progress.
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
    total += n;
  }
  ::close(in);
  // The content is flushed before storePart inserts and commits the row that names it, so a
  // committed part does not refer to data that was still only in memory.
  if (ok && ::fsync(out) != 0) ok = false;
  // close can report a write error that came late, so its result counts too. It runs even after a
  // failure, to release the descriptor before the unfinished file is removed.
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(blob->c_str());
    return fail(kStorage, "cannot copy " + path + " into the blob directory");
  }
  *size = total;
  return {};
}

}  // namespace

// Item QI000000000007 of type 5, version 1, on server "main" gives "QP1.QI000000000007.5.1.main".
// The server name stands last, so dots inside it do not disturb loadItem, which reads no further
// than the dot after the id.
std::string makePid(const ItemInfo& info) {
  return kPidPrefix + info.itemId + "." + std::to_string(info.typeId) + "." +
         std::to_string(info.version) + "." + info.server;
}

// Accepts a plain item id or a PID and fills the row id, the public info and the server's id. A
// server of 0 searches all servers; otherwise the item must belong to the one given. out is
// written only on success.
Status loadItem(sqlite3* db, int64_t server, const std::string& itemIdOrPid, ItemRow* out) {
  std::string itemId = itemIdOrPid;
  if (itemId.rfind(kPidPrefix, 0) == 0) {
    // Cuts the prefix, four bytes without the terminating zero, and then everything from the next
    // dot on: "QP1.QI000000000007.5.1.main" leaves "QI000000000007". The type, version and server
    // in a PID are not compared with the row, so a PID with another version finds the same item.
    itemId = itemId.substr(sizeof kPidPrefix - 1);
    itemId = itemId.substr(0, itemId.find('.'));
  }
  Stmt q(db,
         "SELECT i.id, i.itemid, i.itemtype, t.name, i.kind, i.version, s.name, i.server"
         " FROM items i JOIN itemtypes t ON t.server = i.server AND t.id = i.itemtype"
         " JOIN servers s ON s.id = i.server WHERE i.itemid = ? AND (? = 0 OR i.server = ?)");
  // server is bound twice because each question mark is a parameter of its own: once for the test
  // against 0, once for the comparison.
  q.bind(1, itemId).bind(2, server).bind(3, server);
  int rc = q.step();
  if (rc == SQLITE_DONE) return fail(kNoItem, "item " + itemIdOrPid);
  if (rc != SQLITE_ROW) return sqlFail(db, "item");
  // Column 0 is the row id and column 7 the server id; rowInfo takes the six columns between them.
  out->rowid = q.i64(0);
  out->info = rowInfo(q, 1);
  out->server = q.i64(7);
  return {};
}

// Checks the type and the values first, then inserts the item with version 1, derives its id from
// the new row and writes the values, all in one transaction. out is filled after the commit, so a
// failed call leaves it untouched.
Status Repository::createItem(int64_t session, uint16_t typeId, int kind,
                              const std::vector<Assignment>& values, ItemInfo* out) {
  Status st;
  // A call can be refused here under its method name, before the lock is taken and the database is
  // touched; st then carries the status to return.
  if (faultRefuses("createItem", &st)) return st;
  if (kind != kDocument && kind != kFolder) return fail(kBadArgument, "item kind");
  // The lock is declared before the transaction, so on each return the transaction object is
  // destroyed first, while the lock is still held. Swapping the two lines would end it outside the
  // lock.
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  sqlite3* db = impl_->db;
  SessionRow srow;
  if (!(st = loadSession(db, session, &srow)).ok()) return st;
  ItemTypeDef type;
  bool found = false;
  if (!(st = loadItemType(db, srow.server, typeId, &type, &found)).ok()) return st;
  if (!found) return fail(kNoItemType, "item type " + std::to_string(typeId));
  // Every value is read before anything is written.
  std::vector<std::pair<uint16_t, std::string>> stored;
  // given holds the attributes the caller named, stored those with a text to write. They differ
  // for an empty text: it is given but not stored, which says "no value" and keeps the default
  // from stepping in.
  std::set<uint16_t> given;
  for (const auto& [attrId, text] : values) {
    const ItemTypeAttr* a = findAttr(type, attrId);
    if (!a) return fail(kNoAttribute, "attribute " + std::to_string(attrId) + " of " + type.name);
    given.insert(attrId);
    if (text.empty()) continue;
    std::string s;
    if (!(st = parseValue(a->def, text, &s)).ok()) return st;
    stored.emplace_back(attrId, std::move(s));
  }
  // Settles the attributes that have no text so far. One that was not named takes its default; one
  // without a default, or named with an empty text, must be nullable, otherwise the item is
  // refused.
  for (const auto& a : type.attrs) {
    bool has = false;
    for (const auto& s : stored) has = has || s.first == a.def.id;
    if (has) continue;
    if (a.hasDefault && !given.count(a.def.id)) {
      std::string s;
      // The default goes through parseValue just like a caller's text. Since seeding already keeps
      // the parsed form as the default, parseValue has to accept its own results.
      if (!(st = parseValue(a.def, a.defaultValue, &s)).ok()) return st;
      stored.emplace_back(a.def.id, std::move(s));
    } else if (!a.nullable) {
      return fail(kValueRequired, "attribute " + a.def.name + " needs a value");
    }
  }
  Stmt ins(db, "INSERT INTO items(server, itemtype, kind, version) VALUES(?, ?, ?, 1)");
  ins.bind(1, srow.server).bind(2, typeId).bind(3, kind);
  if (ins.step() != SQLITE_DONE) return impl_->dbError("create item");
  // Must be read before the values are written, because their inserts change the last row id of
  // the connection.
  const int64_t row = sqlite3_last_insert_rowid(db);
  char id[32];
  // Row 7 becomes QI000000000007. Row ids with more than twelve digits just make the text longer;
  // the longest, with 19 digits, takes 22 bytes with its end and fits the buffer.
  std::snprintf(id, sizeof id, "QI%012lld", static_cast<long long>(row));
  Stmt setId(db, "UPDATE items SET itemid = ? WHERE id = ?");
  setId.bind(1, std::string(id)).bind(2, row);
  if (setId.step() != SQLITE_DONE) return impl_->dbError("create item");
  for (const auto& [attrId, s] : stored)
    if (!(st = writeValue(db, row, attrId, &s)).ok()) return st;
  if (!(st = txn.commit()).ok()) return st;
  out->itemId = id;
  out->server = srow.serverName;
  out->typeId = typeId;
  out->typeName = type.name;
  out->kind = kind;
  out->version = 1;
  out->pid = makePid(*out);
  return {};
}

Status Repository::item(int64_t session, const std::string& itemIdOrPid, ItemInfo* out) {
  Status st;
  if (faultRefuses("item", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  ItemRow row;
  if (!(st = sessionItem(impl_->db, session, itemIdOrPid, &srow, &row)).ok()) return st;
  *out = row.info;
  return {};
}

Status Repository::values(int64_t session, const std::string& itemId, std::vector<Value>* out) {
  out->clear();
  Status st;
  if (faultRefuses("values", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  ItemRow row;
  if (!(st = sessionItem(impl_->db, session, itemId, &srow, &row)).ok()) return st;
  return readValues(impl_->db, row, out);
}

// Changes only the attributes listed; the others keep their values. The session must hold the
// item. Values are written while the list is still being checked, so a bad entry late in the list
// returns before the commit that would make the earlier ones last.
Status Repository::setValues(int64_t session, const std::string& itemId,
                             const std::vector<Assignment>& values) {
  Status st;
  if (faultRefuses("setValues", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  sqlite3* db = impl_->db;
  SessionRow srow;
  ItemRow row;
  if (!(st = sessionItem(db, session, itemId, &srow, &row)).ok()) return st;
  if (!(st = checkHold(db, session, row, true)).ok()) return st;
  ItemTypeDef type;
  bool found = false;
  if (!(st = loadItemType(db, row.server, row.info.typeId, &type, &found)).ok()) return st;
  for (const auto& [attrId, text] : values) {
    const ItemTypeAttr* a = findAttr(type, attrId);
    if (!a) return fail(kNoAttribute, "attribute " + std::to_string(attrId) + " of " + type.name);
    // An empty text removes the value, which a required attribute does not allow. Unlike in
    // createItem, the default plays no part here.
    if (text.empty()) {
      if (!a->nullable) return fail(kValueRequired, "attribute " + a->def.name + " needs a value");
      if (!(st = writeValue(db, row.rowid, attrId, nullptr)).ok()) return st;
      continue;
    }
    std::string s;
    if (!(st = parseValue(a->def, text, &s)).ok()) return st;
    if (!(st = writeValue(db, row.rowid, attrId, &s)).ok()) return st;
  }
  return txn.commit();
}

Status Repository::deleteItem(int64_t session, const std::string& itemId) {
  Status st;
  if (faultRefuses("deleteItem", &st)) return st;
  // Lives outside the block because the files are removed after the commit, when the transaction
  // and the lock are gone.
  std::vector<PartInfo> gone;
  {
    qelsys::MutexLock lock(impl_->mu);
    Txn txn(*impl_, true);
    if (!txn.status().ok()) return txn.status();
    sqlite3* db = impl_->db;
    SessionRow srow;
    ItemRow row;
    if (!(st = sessionItem(db, session, itemId, &srow, &row)).ok()) return st;
    st = checkHold(db, session, row, false);
    // Another session's hold gets a code of its own for deletion but keeps the text of checkHold.
    // An item nobody holds may be deleted.
    if (st.code == kHeldElsewhere) return fail(kDeleteRefused, st.detail);
    if (!st.ok()) return st;
    if (!(st = readParts(db, row.rowid, &gone)).ok()) return st;
    // The item row goes last, after the rows that refer to it. Memberships are removed in both
    // directions, so this covers a folder losing its list and a document leaving its folders. ?1
    // lets the statement with two uses take a single bind.
    static const char* const kDeletes[] = {
        "DELETE FROM vals WHERE item = ?1",
        "DELETE FROM parts WHERE item = ?1",
        "DELETE FROM members WHERE folder = ?1 OR doc = ?1",
        "DELETE FROM holds WHERE item = ?1",
        "DELETE FROM items WHERE id = ?1",
    };
    for (const char* sql : kDeletes) {
      Stmt q(db, sql);
      q.bind(1, row.rowid);
      if (q.step() != SQLITE_DONE) return impl_->dbError("delete item");
    }
    if (!(st = txn.commit()).ok()) return st;
  }
  // Files go only after the commit: if it fails, the part rows remain and their files must still
  // be there. A failing unlink is ignored, since the item is gone by then.
  for (const auto& p : gone) ::unlink(p.blobPath.c_str());
  return {};
}

// From part it takes the number, content class, MIME id and part type; the size is counted during
// the copy and the blob path made up there, so the caller's size and blobPath are not used.
Status Repository::storePart(int64_t session, const std::string& itemId, const PartInfo& part,
                             const std::string& path) {
  Status st;
  if (faultRefuses("storePart", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  sqlite3* db = impl_->db;
  SessionRow srow;
  ItemRow row;
  if (!(st = sessionItem(db, session, itemId, &srow, &row)).ok()) return st;
  if (!(st = checkHold(db, session, row, false)).ok()) return st;
  {
    // Asked before the copy, so a repeated part number costs no file work and creates no file.
    Stmt q(db, "SELECT 1 FROM parts WHERE item = ? AND number = ?");
    q.bind(1, row.rowid).bind(2, part.number);
    int rc = q.step();
    if (rc == SQLITE_ROW)
      return fail(kDuplicatePart, "item " + row.info.itemId + " has part " +
                                      std::to_string(part.number) + " already");
    if (rc != SQLITE_DONE) return impl_->dbError("part");
  }
  std::string blob;
  int64_t size = 0;
  if (!(st = copyToBlob(impl_->blobDir(), row.info.itemId, part.number, path, &blob, &size)).ok())
    return st;
  Stmt ins(db,
           "INSERT INTO parts(item, number, contentclass, mime, parttype, size, blob)"
           " VALUES(?, ?, ?, ?, ?, ?, ?)");
  ins.bind(1, row.rowid).bind(2, part.number).bind(3, part.contentClass).bind(4, part.mimeId);
  ins.bind(5, part.partType).bind(6, size).bind(7, blob);
  // From here on a blob file exists that no committed row names. A failed insert or commit
  // therefore has to remove it again; a failed copy has already cleaned up after itself.
  if (ins.step() != SQLITE_DONE) st = impl_->dbError("part");
  if (st.ok()) st = txn.commit();
  if (!st.ok()) ::unlink(blob.c_str());
  return st;
}

Status Repository::parts(int64_t session, const std::string& itemId, std::vector<PartInfo>* out) {
  out->clear();
  Status st;
  if (faultRefuses("parts", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  ItemRow row;
  if (!(st = sessionItem(impl_->db, session, itemId, &srow, &row)).ok()) return st;
  if (!(st = readParts(impl_->db, row.rowid, out)).ok()) return st;
  // With shortPartCount() set, the answer lacks its last entry, the part with the highest number.
  // The stored parts are not changed, and inspect, which calls readParts itself, still shows them
  // all.
  if (shortPartCount() && !out->empty()) out->pop_back();
  return {};
}

Status Repository::addMember(int64_t session, const std::string& folderId,
                             const std::string& docId) {
  Status st;
  if (faultRefuses("addMember", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  sqlite3* db = impl_->db;
  SessionRow srow;
  ItemRow folder, doc;
  if (!(st = sessionItem(db, session, folderId, &srow, &folder)).ok()) return st;
  // The document is looked up on the session's server, so a folder and its members belong to the
  // same server.
  if (!(st = loadItem(db, srow.server, docId, &doc)).ok()) return st;
  if (folder.info.kind != kFolder) return fail(kWrongKind, folder.info.itemId + " is no folder");
  if (doc.info.kind != kDocument) return fail(kWrongKind, doc.info.itemId + " is no document");
  if (!(st = checkHold(db, session, folder, false)).ok()) return st;
  // Adding a document that is already a member changes nothing and still succeeds.
  Stmt ins(db, "INSERT OR IGNORE INTO members(folder, doc) VALUES(?, ?)");
  ins.bind(1, folder.rowid).bind(2, doc.rowid);
  if (ins.step() != SQLITE_DONE) return impl_->dbError("member");
  return txn.commit();
}

// Replaces the whole member list, so an empty docIds empties the folder. Unlike addMember, which
// adds one document, it needs a hold of this session on the folder.
Status Repository::setMembers(int64_t session, const std::string& folderId,
                              const std::vector<std::string>& docIds) {
  Status st;
  if (faultRefuses("setMembers", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  sqlite3* db = impl_->db;
  SessionRow srow;
  ItemRow folder;
  if (!(st = sessionItem(db, session, folderId, &srow, &folder)).ok()) return st;
  if (folder.info.kind != kFolder) return fail(kWrongKind, folder.info.itemId + " is no folder");
  if (!(st = checkHold(db, session, folder, true)).ok()) return st;
  Stmt clear(db, "DELETE FROM members WHERE folder = ?");
  clear.bind(1, folder.rowid);
  if (clear.step() != SQLITE_DONE) return impl_->dbError("members");
  // The old list is already cleared at this point, but only the commit at the end makes that last.
  // An unknown id or a folder among docIds returns before it. An id listed twice is entered once.
  for (const auto& id : docIds) {
    ItemRow doc;
    if (!(st = loadItem(db, srow.server, id, &doc)).ok()) return st;
    if (doc.info.kind != kDocument) return fail(kWrongKind, doc.info.itemId + " is no document");
    Stmt ins(db, "INSERT OR IGNORE INTO members(folder, doc) VALUES(?, ?)");
    ins.bind(1, folder.rowid).bind(2, doc.rowid);
    if (ins.step() != SQLITE_DONE) return impl_->dbError("members");
  }
  return txn.commit();
}

Status Repository::members(int64_t session, const std::string& folderId,
                           std::vector<std::string>* out) {
  out->clear();
  Status st;
  if (faultRefuses("members", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  ItemRow folder;
  if (!(st = sessionItem(impl_->db, session, folderId, &srow, &folder)).ok()) return st;
  if (folder.info.kind != kFolder) return fail(kWrongKind, folder.info.itemId + " is no folder");
  return readMembers(impl_->db, folder.rowid, out);
}

Status Repository::folderItems(int64_t session, uint16_t typeId, std::vector<ItemInfo>* out) {
  out->clear();
  Status st;
  if (faultRefuses("folderItems", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  if (!(st = loadSession(impl_->db, session, &srow)).ok()) return st;
  // The kind is a literal 2 in this SQL, so it does not follow a change to the constants that
  // addMember and setMembers compare with.
  Stmt q(impl_->db,
         "SELECT i.itemid, i.itemtype, t.name, i.kind, i.version, s.name FROM items i"
         " JOIN itemtypes t ON t.server = i.server AND t.id = i.itemtype"
         " JOIN servers s ON s.id = i.server"
         " WHERE i.server = ? AND i.itemtype = ? AND i.kind = 2 ORDER BY i.itemid");
  q.bind(1, srow.server).bind(2, typeId);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out->push_back(rowInfo(q, 0));
  return rc == SQLITE_DONE ? Status() : impl_->dbError("folder items");
}

// Works without a session, so neither a login's server nor a hold limits what it lists.
Status Repository::listItems(const std::string& server, std::vector<ItemInfo>* out) {
  out->clear();
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  Stmt q(impl_->db,
         "SELECT i.itemid, i.itemtype, t.name, i.kind, i.version, s.name FROM items i"
         " JOIN itemtypes t ON t.server = i.server AND t.id = i.itemtype"
         " JOIN servers s ON s.id = i.server"
         " WHERE ? = '' OR s.name = ? ORDER BY s.name, i.itemid");
  q.bind(1, server).bind(2, server);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out->push_back(rowInfo(q, 0));
  return rc == SQLITE_DONE ? Status() : impl_->dbError("items");
}

Status Repository::inspect(const std::string& server, const std::string& itemId, ItemInfo* info,
                           std::vector<Value>* values, std::vector<PartInfo>* parts,
                           std::vector<std::string>* members) {
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  sqlite3* db = impl_->db;
  // Stays 0 when no server is named, which loadItem takes as a search over all servers. A name
  // that does not exist is reported as kNoServer, not as a missing item.
  int64_t serverId = 0;
  if (!server.empty()) {
    Stmt q(db, "SELECT id FROM servers WHERE name = ?");
    q.bind(1, server);
    int rc = q.step();
    if (rc == SQLITE_DONE) return fail(kNoServer, "server " + server);
    if (rc != SQLITE_ROW) return impl_->dbError("server");
    serverId = q.i64(0);
  }
  ItemRow row;
  Status st = loadItem(db, serverId, itemId, &row);
  if (!st.ok()) return st;
  *info = row.info;
  // The three reads share one transaction and one lock, so values, parts and members belong to the
  // same state of the item. If one fails, the outputs before it are already filled.
  if (!(st = readValues(db, row, values)).ok()) return st;
  if (!(st = readParts(db, row.rowid, parts)).ok()) return st;
  return readMembers(db, row.rowid, members);
}

}  // namespace qelrepo
