// qelrepoimpl.h - the inside of a Repository: its one SQLite connection (guarded by the
// Repository's mutex), statements, transactions, the value forms and the fault hook.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "qelrepo.h"
#include "qelsysthread.h"

namespace qelrepo {

// A prepared statement, finalised when it goes. Every SQL text is a literal; outside text is
// only ever bound.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return s_ != nullptr; }
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, const std::string& text);
  Stmt& bindBlob(int i, std::string_view bytes);
  Stmt& bindNull(int i);
  int step();  // SQLITE_ROW, SQLITE_DONE or an error
  int64_t i64(int col) const;
  std::string text(int col) const;
  bool null(int col) const;

 private:
  sqlite3_stmt* s_ = nullptr;
};

struct Repository::Impl {
  std::string dir;
  qelsys::Mutex mu;
  sqlite3* db QEL_GUARDED_BY(mu) = nullptr;

  // Opens the database (dir made 0700, file 0600, WAL, busy time-out, schema) when not open.
  Status ensureOpen() QEL_REQUIRES(mu);
  Status dbError(const char* what) QEL_REQUIRES(mu);
  bool exec(const char* sql) QEL_REQUIRES(mu);
  std::string blobDir() const { return dir + "blobs/"; }
};

// One transaction for one call: BEGIN IMMEDIATE for a call that writes, BEGIN for one that
// only reads; rolled back unless commit() succeeds.
class Txn {
 public:
  Txn(Repository::Impl& r, bool write) QEL_REQUIRES(r.mu);
  ~Txn() QEL_NO_THREAD_SAFETY_ANALYSIS;
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  const Status& status() const { return st_; }
  Status commit() QEL_NO_THREAD_SAFETY_ANALYSIS;

 private:
  Repository::Impl& r_;
  Status st_;
  bool open_ = false;
};

// Session rows: the session's server and version; kNoSession when there is none, or its
// process no longer runs.
struct SessionRow {
  int64_t id = 0;
  int64_t server = 0;
  std::string serverName;
  std::string user;
  int version = 0;
};
Status loadSession(sqlite3* db, int64_t session, SessionRow* out);
// True when the process pid that started at start (clock ticks after boot) still runs.
bool processLive(int pid, int64_t start);
// This process's start time in the same units.
int64_t processStart(int pid);

// Reads text as attribute def's type reads it: *stored is the form kept (README). "" is never
// passed here. kBadValue with a detail when it cannot be read or is out of range.
Status parseValue(const AttrDef& def, const std::string& text, std::string* stored);

// Fault hook: true (and *st filled) when the installed fault refuses this call of op.
bool faultRefuses(const char* op, Status* st);
bool shortPartCount();

// Item rows.
struct ItemRow {
  int64_t rowid = 0;
  ItemInfo info;
  int64_t server = 0;
};
Status loadItem(sqlite3* db, int64_t server, const std::string& itemIdOrPid, ItemRow* out);
Status loadItemType(sqlite3* db, int64_t server, uint16_t typeId, ItemTypeDef* out, bool* found);
std::string makePid(const ItemInfo& info);

// Holds: 0 none, 1 this session, 2 another live session. Holds of sessions whose process
// ended are dropped on the way.
Status holdState(sqlite3* db, int64_t session, int64_t itemRow, int* state);

Status sqlFail(sqlite3* db, const char* what);

}  // namespace qelrepo
