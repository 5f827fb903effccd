// qelregval.cpp - values: raw and typed reads and writes, delete, enumeration.
//
// An SZ value is stored without its terminator and read with it: its size counts the
// terminator, which a raw read writes into the buffer.
#include <sqlite3.h>

#include <cstring>
#include <limits>

#include "qelreg.h"
#include "qelregconn.h"
#include "qelregimpl.h"
#include "qelregkey.h"

namespace qelreg {

using detail::Conn;
using detail::foldName;
using detail::guarded;
using detail::hookRefuses;
using detail::ReadScope;
using detail::splitKey;
using detail::Stmt;
using detail::WriteScope;

namespace {

// Values are read and written by key path and name over a store of rows in the table vals. Public
// calls check their arguments, run inside guarded() and reach the rows through two private helpers
// for reading or directly for writing. A call splits the path, asks the fault hook, leases a
// connection, opens a read or write scope, resolves the key to its id and then runs one statement
// on vals. Names are matched by their folded form, so that form must be made the same way in every
// statement. The typed setters all go through setValue, where the rules for stored data are kept.
bool knownType(Type t) { return t == Type::Sz || t == Type::Binary || t == Type::Dword; }

// The size a read reports for stored data of length len.
uint32_t readSize(Type t, size_t len) {
  // The added 1 cannot overflow because setValue refuses text of 4294967295 bytes or more. Text
  // "hello" of length 5 reports 6, while a binary value of length 3 reports 3.
  return static_cast<uint32_t>(t == Type::Sz ? len + 1 : len);
}

// Reads one value of an existing key into *type and *data (stored form, no terminator).
int readValue(const std::string& path, std::string_view key, std::string_view name,
              Type* type, std::string* data) {
  std::vector<std::string_view> parts;
  if (!splitKey(key, &parts)) return kInvalidArg;
  // The hook is asked before the lease is taken, so a refused read does no work on the database
  // and looks to the caller like an I/O failure.
  if (hookRefuses(Op::Open, key, name)) return kIoError;
  int rc = kOk;
  // The lease, the scope and the statement depend on each other in this order. C++ destroys them
  // in reverse, so the statement goes first and the connection is given up last, on early returns
  // too.
  detail::Lease lease(path, detail::Access::kRead);
  Conn* c = lease.conn(&rc);
  if (!c) return rc;
  ReadScope rs(*c);
  if (!rs.ok()) return kIoError;
  int64_t id = 0;
  rc = detail::findKey(*c, parts, &id);
  if (rc != kOk) return rc;
  Stmt s(*c, "SELECT type, data FROM vals WHERE key = ?1 AND name_fold = ?2");
  std::string fold = foldName(name);
  if (!s.ok() || !s.bind(1, id) || !s.bind(2, fold)) return kIoError;
  rc = s.step();
  // A missing value gives the same code as a missing key, so callers cannot tell the two apart
  // from a read.
  if (rc == SQLITE_DONE) return kNotFound;
  if (rc != SQLITE_ROW) return kIoError;
  *type = static_cast<Type>(s.int64(0));
  data->assign(s.blob(1));
  return kOk;
}

}  // namespace

// With buf null this is a size query, and with size null as well it only checks that the value
// exists and gives its type. The type is set as soon as the value is found, so it is valid even
// when the result is kMoreData.
int Registry::getValue(std::string_view key, std::string_view name, Type* type, void* buf,
                       uint32_t* size) {
  return guarded([&]() -> int {
    if (buf && !size) return kInvalidArg;
    Type t = Type::None;
    std::string data;
    int rc = readValue(impl_->path, key, name, &t, &data);
    if (rc != kOk) return rc;
    if (type) *type = t;
    const uint32_t need = readSize(t, data.size());
    if (!size) return kOk;
    if (!buf) {
      *size = need;
      return kOk;
    }
    // Nothing is copied in part: a short buffer stays as it was and the caller learns the size to
    // retry with.
    if (*size < need) {
      *size = need;
      return kMoreData;
    }
    if (!data.empty()) std::memcpy(buf, data.data(), data.size());
    if (t == Type::Sz) static_cast<char*>(buf)[data.size()] = '\0';
    *size = need;
    return kOk;
  });
}

int Registry::getDword(std::string_view key, std::string_view name, uint32_t* value) {
  return guarded([&]() -> int {
    if (!value) return kInvalidArg;
    Type t = Type::None;
    std::string data;
    int rc = readValue(impl_->path, key, name, &t, &data);
    if (rc != kOk) return rc;
    // The size is checked along with the type because the copy below reads exactly four bytes from
    // the stored data.
    if (t != Type::Dword || data.size() != sizeof(uint32_t)) return kInvalidData;
    std::memcpy(value, data.data(), sizeof(uint32_t));
    return kOk;
  });
}

int Registry::getString(std::string_view key, std::string_view name, std::string* value) {
  return guarded([&]() -> int {
    if (!value) return kInvalidArg;
    Type t = Type::None;
    std::string data;
    int rc = readValue(impl_->path, key, name, &t, &data);
    if (rc != kOk) return rc;
    // On a wrong type the caller's string is left unchanged, since it is assigned only after this
    // test.
    if (t != Type::Sz) return kInvalidData;
    *value = std::move(data);
    return kOk;
  });
}

int Registry::getBinary(std::string_view key, std::string_view name,
                        std::vector<uint8_t>* value) {
  return guarded([&]() -> int {
    if (!value) return kInvalidArg;
    Type t = Type::None;
    std::string data;
    int rc = readValue(impl_->path, key, name, &t, &data);
    if (rc != kOk) return rc;
    if (t != Type::Binary) return kInvalidData;
    value->assign(data.begin(), data.end());
    return kOk;
  });
}

// Creates the key and its missing parents when needed, then inserts the value or replaces the type
// and data of the one whose folded name matches.
int Registry::setValue(std::string_view key, std::string_view name, Type type, const void* data,
                       uint32_t size) {
  return guarded([&]() -> int {
    std::vector<std::string_view> parts;
    if (!splitKey(key, &parts) || !knownType(type) || (!data && size > 0)) return kInvalidArg;
    // Null data with size 0 is accepted and becomes an empty view, which is a valid empty text or
    // binary value but fails the four-byte test for a Dword.
    std::string_view bytes(static_cast<const char*>(data), data ? size : 0);
    if (type == Type::Dword && bytes.size() != sizeof(uint32_t)) return kInvalidArg;
    if (type == Type::Sz) {
      // A caller may pass the terminator with the text; it is not stored.
      if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
      // This keeps the size with terminator within 32 bits: the longest text allowed is 4294967294
      // bytes, which reads back as 4294967295.
      if (bytes.size() >= std::numeric_limits<uint32_t>::max()) return kInvalidArg;
    }
    // Asked after the arguments are checked and before ensureKey, so a refused write makes no
    // parent keys.
    if (hookRefuses(Op::SetValue, key, name)) return kAccessDenied;
    int rc = kOk;
    detail::Lease lease(impl_->path, detail::Access::kWrite);
    Conn* c = lease.conn(&rc);
    if (!c) return rc;
    WriteScope ws(*c);
    if (!ws.ok()) return kIoError;
    int64_t id = 0;
    bool made = false;
    rc = detail::ensureKey(*c, parts, &id, &made);
    if (rc != kOk) return rc;
    // An existing value keeps the case of its name; only its type and data change.
    Stmt s(*c,
           "INSERT INTO vals(key, name, name_fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
           " ON CONFLICT(key, name_fold) DO UPDATE SET type = excluded.type,"
           " data = excluded.data");
    std::string fold = foldName(name);
    if (!s.ok() || !s.bind(1, id) || !s.bind(2, name) || !s.bind(3, fold) ||
        !s.bind(4, static_cast<int64_t>(type)) || !s.bind(5, bytes))
      return kIoError;
    // Returns before ws.commit() leave the scope uncommitted, including any keys ensureKey has
    // just made.
    if (s.step() != SQLITE_DONE) return kIoError;
    return ws.commit();
  });
}

int Registry::setDword(std::string_view key, std::string_view name, uint32_t value) {
  return setValue(key, name, Type::Dword, &value, sizeof value);
}

int Registry::setString(std::string_view key, std::string_view name, std::string_view value) {
  // The length must be tested before the cast, which would otherwise wrap: 4294967296 bytes would
  // become size 0 and store an empty text.
  if (value.size() >= std::numeric_limits<uint32_t>::max()) return kInvalidArg;
  return setValue(key, name, Type::Sz, value.data(), static_cast<uint32_t>(value.size()));
}

int Registry::setBinary(std::string_view key, std::string_view name, const void* data,
                        uint32_t size) {
  return setValue(key, name, Type::Binary, data, size);
}

int Registry::deleteValue(std::string_view key, std::string_view name) {
  return guarded([&]() -> int {
    std::vector<std::string_view> parts;
    if (!splitKey(key, &parts)) return kInvalidArg;
    if (hookRefuses(Op::DeleteValue, key, name)) return kAccessDenied;
    int rc = kOk;
    detail::Lease lease(impl_->path, detail::Access::kWrite);
    Conn* c = lease.conn(&rc);
    if (!c) return rc;
    WriteScope ws(*c);
    if (!ws.ok()) return kIoError;
    int64_t id = 0;
    // Uses findKey, not ensureKey, so deleting from a missing key reports the failure instead of
    // creating the key.
    rc = detail::findKey(*c, parts, &id);
    if (rc != kOk) return rc;
    Stmt s(*c, "DELETE FROM vals WHERE key = ?1 AND name_fold = ?2");
    std::string fold = foldName(name);
    if (!s.ok() || !s.bind(1, id) || !s.bind(2, fold) || s.step() != SQLITE_DONE)
      return kIoError;
    // The count belongs to the latest finished change on this connection, so it has to be read
    // before another statement changes rows. Zero means that no name matched.
    if (sqlite3_changes(c->db()) == 0) return kNotFound;
    return ws.commit();
  });
}

namespace {

// Lists the values of key in name order, from index on, at most limit of them.
int listValues(const std::string& path, std::string_view key, uint32_t index, int64_t limit,
               std::vector<ValueInfo>* out) {
  std::vector<std::string_view> parts;
  if (!splitKey(key, &parts)) return kInvalidArg;
  if (hookRefuses(Op::Open, key, {})) return kIoError;
  int rc = kOk;
  detail::Lease lease(path, detail::Access::kRead);
  Conn* c = lease.conn(&rc);
  if (!c) return rc;
  ReadScope rs(*c);
  if (!rs.ok()) return kIoError;
  int64_t id = 0;
  rc = detail::findKey(*c, parts, &id);
  if (rc != kOk) return rc;
  Stmt s(*c,
         "SELECT name, type, length(data) FROM vals WHERE key = ?1 ORDER BY name_fold"
         " LIMIT ?2 OFFSET ?3");
  // SQLite takes a negative limit as no limit, which is how values() asks for the whole list with
  // -1.
  if (!s.ok() || !s.bind(1, id) || !s.bind(2, limit) || !s.bind(3, static_cast<int64_t>(index)))
    return kIoError;
  // Rows read before a failed step stay in *out, so both callers pass a local vector and hand it
  // on only after kOk.
  while ((rc = s.step()) == SQLITE_ROW) {
    ValueInfo info;
    info.name.assign(s.blob(0));
    info.type = static_cast<Type>(s.int64(1));
    info.size = readSize(info.type, static_cast<size_t>(s.int64(2)));
    out->push_back(std::move(info));
  }
  return rc == SQLITE_DONE ? kOk : kIoError;
}

}  // namespace

// Each call is a separate query that skips index rows, so adding or deleting values between calls
// shifts what an index refers to. Use values() to get the whole list from one query.
int Registry::enumValue(std::string_view key, uint32_t index, ValueInfo* info) {
  return guarded([&]() -> int {
    if (!info) return kInvalidArg;
    std::vector<ValueInfo> found;
    int rc = listValues(impl_->path, key, index, 1, &found);
    if (rc != kOk) return rc;
    // An empty result means that the key exists but index is past its last value; a missing key
    // has already returned above.
    if (found.empty()) return kNoMoreItems;
    *info = std::move(found.front());
    return kOk;
  });
}

int Registry::values(std::string_view key, std::vector<ValueInfo>* infos) {
  return guarded([&]() -> int {
    if (!infos) return kInvalidArg;
    // Cleared before the read, so a failed call leaves an empty list and not the results of an
    // earlier one.
    infos->clear();
    std::vector<ValueInfo> found;
    int rc = listValues(impl_->path, key, 0, -1, &found);
    if (rc != kOk) return rc;
    *infos = std::move(found);
    return kOk;
  });
}

}  // namespace qelreg
