// qelregconn.h - the database connections behind a Registry, their cached statements, the
// scopes that make each call atomic, and the process-wide fault hook.
//
// The process keeps two SQLite connections per registry path, whatever the number of threads:
// the writer, held by one thread at a time (for one write call, or from the begin of that
// thread's outermost Transaction to its end; holds of one thread nest), and the reader, held for
// one read call of a thread that holds no writer. A thread holding the writer reads through it,
// so it sees its own transaction's writes; the others read the last committed state. (SQLite
// keeps a database descriptor open after its connection closed for as long as any other
// connection of the process holds a lock on the file, as every connection in WAL mode does: with
// a connection per thread, every thread that ever ran left a descriptor behind.)
//
// A child process made by fork() never uses a connection it inherited: it opens its own on first
// use. A connection whose file was deleted or replaced (outside a transaction) is closed and
// opened anew at the path.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qelreg.h"

namespace qelreg::detail {

class Conn {
 public:
  Conn() = default;
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Opens (creating with mode 0600 when missing) the database at path and its schema.
  int open(const std::string& path);
  sqlite3* db() const { return db_; }
  // A cached prepared statement for sql (a string literal); null on failure.
  sqlite3_stmt* prepare(const char* sql);
  // Runs a statement without parameters or results (sql a string literal: prepared once and
  // kept, as prepare does).
  bool exec(const char* sql);
  // Leaves the handle open without closing it (a forked child's copy of its parent's).
  void abandon();
  // True when the file at path is no longer the one this connection opened (deleted or
  // replaced).
  bool replaced(const std::string& path) const;

  int depth = 0;        // nesting of the holding thread's Transactions on this connection
  bool doomed = false;  // an inner Transaction rolled back: the outer one cannot commit
  bool deferred = false;  // the running transaction commits without waiting for the disk
  // While a Transaction runs on this connection nobody else writes the file (the writer is
  // held, and BEGIN IMMEDIATE keeps other processes out): the ids of the keys it looked up or
  // made, by their folded path, are kept until the transaction ends, a key is deleted or a call
  // is rolled back (forgetKeys). So the calls of one transaction on one key walk its path once.
  std::unordered_map<std::string, int64_t> keyIds;
  void forgetKeys() { keyIds.clear(); }
  // True when keyIds may be used: inside a Transaction that SQLite still holds open.
  bool keysCached() const;

 private:
  int setup();  // WAL, schema; an SQLite result code
  sqlite3* db_ = nullptr;
  dev_t dev_ = 0;  // the file it opened
  ino_t ino_ = 0;
  std::map<const char*, sqlite3_stmt*> stmts_;
};

struct Shared;  // the process's two connections to one path

// Holds path's writer for the calling thread and returns it (opened on first use). Holds of one
// thread nest; another thread waits for the writer at most the busy time-out. Null (and *rc
// set to kIoError) when the writer did not come free in that time or cannot be opened; no hold
// is then kept.
Conn* holdWriter(const std::string& path, int* rc);
// Ends one hold that holdWriter gave the calling thread.
void releaseWriter(const std::string& path) noexcept;

enum class Access { kRead, kWrite };

// The connection for one call: kWrite holds the writer; kRead the writer when the calling
// thread holds it already (inside its Transaction), else the reader. Released by the destructor;
// declare it before the scopes and statements that use it.
class Lease {
 public:
  Lease(const std::string& path, Access access);
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  // The connection; null (and *rc set) when the database cannot be had.
  Conn* conn(int* rc) const {
    if (!conn_) *rc = rc_;
    return conn_;
  }

 private:
  Shared* shared_ = nullptr;
  bool writer_ = false;
  Conn* conn_ = nullptr;
  int rc_ = 0;
};

// A cached statement, reset and unbound when the wrapper goes.
class Stmt {
 public:
  Stmt(Conn& c, const char* sql) : s_(c.prepare(sql)) {}
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return s_ != nullptr; }
  bool bind(int i, int64_t v);
  bool bind(int i, std::string_view blob);
  int step();  // SQLITE_ROW, SQLITE_DONE or an error
  int64_t int64(int col) const;
  std::string_view blob(int col) const;

 private:
  sqlite3_stmt* s_;
};

// Makes one call's writes atomic: its own BEGIN IMMEDIATE when no Transaction is open on the
// thread, a savepoint inside one (so a failed call leaves the outer transaction as it was).
class WriteScope {
 public:
  explicit WriteScope(Conn& c);
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  bool ok() const { return ok_; }
  int commit();  // kOk or kIoError (then rolled back)

 private:
  Conn& c_;
  bool nested_;
  bool ok_;
  bool done_ = false;
};

// Makes one call's reads see one snapshot (a read transaction when none is open).
class ReadScope {
 public:
  explicit ReadScope(Conn& c);
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  bool ok() const { return ok_; }

 private:
  Conn& c_;
  bool own_;
  bool ok_;
};

// True when the installed fault hook refuses the operation.
bool hookRefuses(Op op, std::string_view key, std::string_view name);

// Runs f, turning every exception into kIoError.
template <typename F>
int guarded(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return kIoError;
  }
}

}  // namespace qelreg::detail

namespace qelreg::detail {
// Installs (or, with an empty hook, removes) the process-wide fault hook.
void setHook(FaultHook hook);
}  // namespace qelreg::detail
