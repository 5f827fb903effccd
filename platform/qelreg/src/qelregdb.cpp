// qelregdb.cpp - keys: create-or-open, open, delete, delete a tree, enumerate subkeys.
#include <sqlite3.h>

#include "qelreg.h"
#include "qelregconn.h"
#include "qelregimpl.h"
#include "qelregkey.h"

namespace qelreg {
namespace detail {

namespace {

// The folded path up to and with this part, as keyIds holds it.
void extend(std::string* path, const std::string& fold) {
  path->push_back('\0');
  path->append(fold);
}

}  // namespace

// Walks the path from the top, one part at a time: the id found for one part is the parent for the
// next, and top-level keys have parent 0. For A\B\C it finds A under 0, B under A's id and C under
// B's id. *id is written only on kOk. The caller keeps a read or write scope open, so that the
// steps of one walk see the same state.
int findKey(Conn& c, const std::vector<std::string_view>& parts, int64_t* id) {
  const bool cached = c.keysCached();
  std::string path;
  int64_t parent = 0;
  for (std::string_view part : parts) {
    std::string fold = foldName(part);
    if (cached) {
      // path grows before the lookup, so on a hit or a miss it names the key up to this part. For
      // A\b it is first "\0A", then "\0A\0B". The byte before each part keeps A\BC and AB\C apart.
      extend(&path, fold);
      if (auto it = c.keyIds.find(path); it != c.keyIds.end()) {
        parent = it->second;
        continue;
      }
    }
    Stmt s(c, "SELECT id FROM keys WHERE parent = ?1 AND name_fold = ?2");
    if (!s.ok() || !s.bind(1, parent) || !s.bind(2, fold)) return kIoError;
    int rc = s.step();
    // A missing part is not remembered, so a key created later in the same transaction is found by
    // the next lookup.
    if (rc == SQLITE_DONE) return kNotFound;
    if (rc != SQLITE_ROW) return kIoError;
    parent = s.int64(0);
    if (cached) c.keyIds[path] = parent;
  }
  *id = parent;
  return kOk;
}

// Same walk as findKey, but each part that is missing is inserted on the way. *made is set anew
// for every part, so after the loop it speaks for the last one: with A present, creating A\B\C
// inserts B and C and ends true, while a second call ends false. A failure halfway leaves the
// parents already inserted to the caller's WriteScope, which must roll them back.
int ensureKey(Conn& c, const std::vector<std::string_view>& parts, int64_t* id, bool* made) {
  // Runs inside BEGIN IMMEDIATE (or a savepoint of a transaction that began so): the write lock
  // is held, so "inserted" below is true for exactly one caller in any thread or process.
  const bool cached = c.keysCached();
  std::string path;
  int64_t parent = 0;
  *made = false;
  for (std::string_view part : parts) {
    std::string fold = foldName(part);
    if (cached) {
      extend(&path, fold);
      if (auto it = c.keyIds.find(path); it != c.keyIds.end()) {
        parent = it->second;
        *made = false;  // there before this call
        continue;
      }
    }
    {
      // The name goes in as the caller spelled it, next to its fold. When the key exists the row
      // is ignored, so the key keeps the spelling it was first created with.
      Stmt ins(c, "INSERT OR IGNORE INTO keys(parent, name, name_fold) VALUES(?1, ?2, ?3)");
      if (!ins.ok() || !ins.bind(1, parent) || !ins.bind(2, part) || !ins.bind(3, fold))
        return kIoError;
      if (ins.step() != SQLITE_DONE) return kIoError;
    }
    // An ignored insert also ends in SQLITE_DONE; only the change count tells the two apart. The
    // row id may be read only after a real insert, since an ignored one leaves the id of some
    // earlier insert there. Both must be read before another statement writes on this connection.
    if (sqlite3_changes(c.db()) == 1) {
      parent = sqlite3_last_insert_rowid(c.db());
      *made = true;
    } else {
      *made = false;
      Stmt sel(c, "SELECT id FROM keys WHERE parent = ?1 AND name_fold = ?2");
      if (!sel.ok() || !sel.bind(1, parent) || !sel.bind(2, fold)) return kIoError;
      // The insert was ignored because the row exists, and the write lock keeps it there, so
      // finding no row here is an error and not kNotFound.
      if (sel.step() != SQLITE_ROW) return kIoError;
      parent = sel.int64(0);
    }
    if (cached) c.keyIds[path] = parent;
  }
  *id = parent;
  return kOk;
}

}  // namespace detail

using detail::Conn;
using detail::guarded;
using detail::hookRefuses;
using detail::ReadScope;
using detail::splitKey;
using detail::Stmt;
using detail::WriteScope;

// Arguments and hook are checked before the lease, so a refused call never waits for the writer.
// *created is cleared first and set only after the commit, so it is false on every failure.
int Registry::createKey(std::string_view key, bool* created) {
  if (created) *created = false;
  return guarded([&]() -> int {
    std::vector<std::string_view> parts;
    if (!splitKey(key, &parts)) return kInvalidArg;
    if (hookRefuses(Op::CreateKey, key, {})) return kAccessDenied;
    int rc = kOk;
    // The lease is declared before the scope because destructors run in reverse: the scope must
    // end its transaction while the connection is still held. The other calls here keep the same
    // order.
    detail::Lease lease(impl_->path, detail::Access::kWrite);
    Conn* c = lease.conn(&rc);
    if (!c) return rc;
    WriteScope ws(*c);
    if (!ws.ok()) return kIoError;
    int64_t id = 0;
    bool made = false;
    rc = detail::ensureKey(*c, parts, &id, &made);
    if (rc == kOk) rc = ws.commit();
    if (rc == kOk && created) *created = made;
    return rc;
  });
}

// Only tests that the key exists: nothing stays open and the id is dropped. A hook refusal is
// reported as kIoError here, while the calls that write report kAccessDenied.
int Registry::openKey(std::string_view key) {
  return guarded([&]() -> int {
    std::vector<std::string_view> parts;
    if (!splitKey(key, &parts)) return kInvalidArg;
    if (hookRefuses(Op::Open, key, {})) return kIoError;
    int rc = kOk;
    detail::Lease lease(impl_->path, detail::Access::kRead);
    Conn* c = lease.conn(&rc);
    if (!c) return rc;
    ReadScope rs(*c);
    if (!rs.ok()) return kIoError;
    int64_t id = 0;
    return detail::findKey(*c, parts, &id);
  });
}

// Deletes one key and its values, and refuses with kHasSubkeys when a child exists. Check and
// deletes share one WriteScope, so no other writer can add a child in between. Each early return
// leaves the scope uncommitted.
int Registry::deleteKey(std::string_view key) {
  return guarded([&]() -> int {
    std::vector<std::string_view> parts;
    if (!splitKey(key, &parts)) return kInvalidArg;
    if (hookRefuses(Op::DeleteKey, key, {})) return kAccessDenied;
    int rc = kOk;
    detail::Lease lease(impl_->path, detail::Access::kWrite);
    Conn* c = lease.conn(&rc);
    if (!c) return rc;
    WriteScope ws(*c);
    if (!ws.ok()) return kIoError;
    int64_t id = 0;
    rc = detail::findKey(*c, parts, &id);
    if (rc != kOk) return rc;
    // Must come after findKey, which fills keyIds again inside a transaction. A stale id would let
    // a later call of the same transaction work under a key that is gone.
    c->forgetKeys();  // the key goes
    {
      Stmt sub(*c, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      if (!sub.ok() || !sub.bind(1, id)) return kIoError;
      rc = sub.step();
      if (rc == SQLITE_ROW) return kHasSubkeys;
      if (rc != SQLITE_DONE) return kIoError;
    }
    Stmt dv(*c, "DELETE FROM vals WHERE key = ?1");
    if (!dv.ok() || !dv.bind(1, id) || dv.step() != SQLITE_DONE) return kIoError;
    Stmt dk(*c, "DELETE FROM keys WHERE id = ?1");
    if (!dk.ok() || !dk.bind(1, id) || dk.step() != SQLITE_DONE) return kIoError;
    return ws.commit();
  });
}

// Like deleteKey, but takes the subkeys too. The recursive query starts with the key's own id and
// adds the children of every id it has: with key 1, its child 2 and grandchild 3, t is 1, 2, 3.
int Registry::deleteTree(std::string_view key) {
  return guarded([&]() -> int {
    std::vector<std::string_view> parts;
    if (!splitKey(key, &parts)) return kInvalidArg;
    if (hookRefuses(Op::DeleteTree, key, {})) return kAccessDenied;
    int rc = kOk;
    detail::Lease lease(impl_->path, detail::Access::kWrite);
    Conn* c = lease.conn(&rc);
    if (!c) return rc;
    WriteScope ws(*c);
    if (!ws.ok()) return kIoError;
    int64_t id = 0;
    rc = detail::findKey(*c, parts, &id);
    if (rc != kOk) return rc;
    c->forgetKeys();  // the key and everything below go
    // The values go first, because the set of ids is worked out from the rows in keys, which the
    // next statement removes.
    Stmt dv(*c,
            "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL"
            " SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
            " DELETE FROM vals WHERE key IN (SELECT id FROM t)");
    if (!dv.ok() || !dv.bind(1, id) || dv.step() != SQLITE_DONE) return kIoError;
    Stmt dk(*c,
            "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL"
            " SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
            " DELETE FROM keys WHERE id IN (SELECT id FROM t)");
    if (!dk.ok() || !dk.bind(1, id) || dk.step() != SQLITE_DONE) return kIoError;
    return ws.commit();
  });
}

// index counts from 0 in the order of the folded names, and the first index past the end gives
// kNoMoreItems. Every call looks again, so the positions shift when keys change between calls:
// with B and C, deleting B after reading index 0 makes index 1 the end, and C is missed. A caller
// that loops should hold a Transaction or use subkeys.
int Registry::enumKey(std::string_view key, uint32_t index, std::string* name) {
  return guarded([&]() -> int {
    std::vector<std::string_view> parts;
    if (!name || !splitKey(key, &parts)) return kInvalidArg;
    if (hookRefuses(Op::Open, key, {})) return kIoError;
    int rc = kOk;
    detail::Lease lease(impl_->path, detail::Access::kRead);
    Conn* c = lease.conn(&rc);
    if (!c) return rc;
    ReadScope rs(*c);
    if (!rs.ok()) return kIoError;
    int64_t id = 0;
    rc = detail::findKey(*c, parts, &id);
    if (rc != kOk) return rc;
    Stmt s(*c, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name_fold LIMIT 1 OFFSET ?2");
    if (!s.ok() || !s.bind(1, id) || !s.bind(2, static_cast<int64_t>(index))) return kIoError;
    rc = s.step();
    if (rc == SQLITE_DONE) return kNoMoreItems;
    if (rc != SQLITE_ROW) return kIoError;
    name->assign(s.blob(0));
    return kOk;
  });
}

// Reads all names in one statement under one snapshot, in the order enumKey uses.
int Registry::subkeys(std::string_view key, std::vector<std::string>* names) {
  return guarded([&]() -> int {
    std::vector<std::string_view> parts;
    if (!names || !splitKey(key, &parts)) return kInvalidArg;
    names->clear();
    if (hookRefuses(Op::Open, key, {})) return kIoError;
    int rc = kOk;
    detail::Lease lease(impl_->path, detail::Access::kRead);
    Conn* c = lease.conn(&rc);
    if (!c) return rc;
    ReadScope rs(*c);
    if (!rs.ok()) return kIoError;
    int64_t id = 0;
    rc = detail::findKey(*c, parts, &id);
    if (rc != kOk) return rc;
    Stmt s(*c, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name_fold");
    if (!s.ok() || !s.bind(1, id)) return kIoError;
    // Gathered aside and moved over only after SQLITE_DONE, so an error halfway leaves *names
    // empty, not cut short.
    std::vector<std::string> out;
    while ((rc = s.step()) == SQLITE_ROW) out.emplace_back(s.blob(0));
    if (rc != SQLITE_DONE) return kIoError;
    *names = std::move(out);
    return kOk;
  });
}

}  // namespace qelreg
