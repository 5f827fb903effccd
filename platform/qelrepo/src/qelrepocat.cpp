// qelrepocat.cpp - the catalogue of a server: attributes, item types, content classes, MIME
// types, and the list of servers.
#include "qelrepoimpl.h"

namespace qelrepo {
namespace {

// Takes six neighbouring columns from col on, in the order id, name, type, length, precision,
// scale. Both queries that use it put them first in that order, so a change to either SELECT must
// keep them together.
AttrDef attrRow(const Stmt& q, int col) {
  AttrDef d;
  d.id = static_cast<uint16_t>(q.i64(col));
  d.name = q.text(col + 1);
  d.type = static_cast<int>(q.i64(col + 2));
  d.length = static_cast<int>(q.i64(col + 3));
  d.precision = static_cast<int>(q.i64(col + 4));
  d.scale = static_cast<int>(q.i64(col + 5));
  return d;
}

}  // namespace

// Builds the type in a local and moves it out only when all three queries ended well, so *out is
// untouched on failure. An unknown type is no error: the status is ok and *found stays false. The
// caller must have a transaction open, or the three queries could see different states.
Status loadItemType(sqlite3* db, int64_t server, uint16_t typeId, ItemTypeDef* out, bool* found) {
  *found = false;
  Stmt q(db,
         "SELECT id, name, classification, textsearch, foreignkeys FROM itemtypes"
         " WHERE server = ? AND id = ?");
  q.bind(1, server).bind(2, typeId);
  int rc = q.step();
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return sqlFail(db, "item type");
  ItemTypeDef t;
  t.id = static_cast<uint16_t>(q.i64(0));
  t.name = q.text(1);
  t.classification = static_cast<int>(q.i64(2));
  t.textSearchable = q.i64(3) != 0;
  t.foreignKeys = q.i64(4) != 0;
  Stmt r(db, "SELECT target FROM relations WHERE server = ? AND itemtype = ? ORDER BY seq");
  r.bind(1, server).bind(2, typeId);
  while ((rc = r.step()) == SQLITE_ROW) t.relations.push_back(r.text(0));
  if (rc != SQLITE_DONE) return sqlFail(db, "relations");
  // The first six columns are the ones attrRow() reads, so the flags of the type's own use of the
  // attribute start at column 6. The inner join drops a row whose attribute id has no definition
  // on that server.
  Stmt a(db,
         "SELECT a.id, a.name, a.type, a.length, a.precision, a.scale, ta.nullable, ta.hasdefault,"
         " ta.defval, ta.isunique FROM typeattrs ta"
         " JOIN attrs a ON a.server = ta.server AND a.id = ta.attr"
         " WHERE ta.server = ? AND ta.itemtype = ? ORDER BY ta.seq");
  a.bind(1, server).bind(2, typeId);
  while ((rc = a.step()) == SQLITE_ROW) {
    ItemTypeAttr ta;
    ta.def = attrRow(a, 0);
    ta.nullable = a.i64(6) != 0;
    ta.hasDefault = a.i64(7) != 0;
    ta.defaultValue = a.text(8);
    ta.unique = a.i64(9) != 0;
    t.attrs.push_back(std::move(ta));
  }
  // The loop ends on anything that is not a row; only SQLITE_DONE means the list is complete.
  if (rc != SQLITE_DONE) return sqlFail(db, "item type attributes");
  *out = std::move(t);
  *found = true;
  return {};
}

// Names come in SQLite's default byte order, so "B" sorts before "a". An error while stepping
// leaves the names read so far in *out, so look at the status first.
Status Repository::servers(std::vector<std::string>* out) {
  out->clear();
  Status st;
  // Asked before the lock and the transaction, so an injected refusal neither waits for the mutex
  // nor opens the database.
  if (faultRefuses("servers", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  // Declared after the lock, so it is destroyed first and its ROLLBACK still runs under the mutex.
  // A read has nothing to commit.
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  Stmt q(impl_->db, "SELECT name FROM servers ORDER BY name");
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out->push_back(q.text(0));
  return rc == SQLITE_DONE ? Status() : impl_->dbError("servers");
}

Status Repository::itemTypes(int64_t session, std::vector<ItemTypeDef>* out) {
  out->clear();
  Status st;
  if (faultRefuses("itemTypes", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  // Turns the session into its server, which limits every query below.
  if (!(st = loadSession(impl_->db, session, &srow)).ok()) return st;
  std::vector<uint16_t> ids;
  {
    // The ids are read to the end and this statement is finalised before loadItemType() prepares
    // its own. All of them share one transaction, so the list and the details agree.
    Stmt q(impl_->db, "SELECT id FROM itemtypes WHERE server = ? ORDER BY id");
    q.bind(1, srow.server);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) ids.push_back(static_cast<uint16_t>(q.i64(0)));
    if (rc != SQLITE_DONE) return impl_->dbError("item types");
  }
  for (uint16_t id : ids) {
    ItemTypeDef t;
    bool found = false;
    if (!(st = loadItemType(impl_->db, srow.server, id, &t, &found)).ok()) return st;
    if (found) out->push_back(std::move(t));
  }
  return {};
}

// Lists the server's whole attribute set by id, used by a type or not; loadItemType() instead
// gives one type's attributes in seq order.
Status Repository::attributes(int64_t session, std::vector<AttrDef>* out) {
  out->clear();
  Status st;
  if (faultRefuses("attributes", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  if (!(st = loadSession(impl_->db, session, &srow)).ok()) return st;
  Stmt q(impl_->db,
         "SELECT id, name, type, length, precision, scale FROM attrs WHERE server = ? ORDER BY id");
  q.bind(1, srow.server);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out->push_back(attrRow(q, 0));
  return rc == SQLITE_DONE ? Status() : impl_->dbError("attributes");
}

Status Repository::contentClasses(int64_t session, std::vector<ContentClass>* out) {
  out->clear();
  Status st;
  if (faultRefuses("contentClasses", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  if (!(st = loadSession(impl_->db, session, &srow)).ok()) return st;
  Stmt q(impl_->db,
         "SELECT id, name, description FROM contentclasses WHERE server = ? ORDER BY id");
  q.bind(1, srow.server);
  int rc;
  // The columns fill ContentClass by position, so the SELECT order must match the order of its
  // fields.
  while ((rc = q.step()) == SQLITE_ROW)
    out->push_back({static_cast<uint16_t>(q.i64(0)), q.text(1), q.text(2)});
  return rc == SQLITE_DONE ? Status() : impl_->dbError("content classes");
}

Status Repository::mimeTypes(int64_t session, std::vector<MimeType>* out) {
  out->clear();
  Status st;
  if (faultRefuses("mimeTypes", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  if (!(st = loadSession(impl_->db, session, &srow)).ok()) return st;
  // The third column, display, lands in displayName by position.
  Stmt q(impl_->db, "SELECT id, name, display FROM mimetypes WHERE server = ? ORDER BY id");
  q.bind(1, srow.server);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW)
    out->push_back({static_cast<uint16_t>(q.i64(0)), q.text(1), q.text(2)});
  return rc == SQLITE_DONE ? Status() : impl_->dbError("MIME types");
}

}  // namespace qelrepo
