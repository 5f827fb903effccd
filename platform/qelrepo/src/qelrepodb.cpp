// qelrepodb.cpp - the repository's database: where it lives, its schema, statements,
// transactions, the catalogue of codes and the fault hook.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "qelrepoimpl.h"
#include "qelwl.h"

namespace qelrepo {
namespace {

// Used twice: as SQLite's own wait for a lock, and as the limit on the pauses in ensureOpen(), at
// most 10000 / 10 = 1000 of them.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSetupRetryMs = 10;

// Run in order each time a connection opens. IF NOT EXISTS leaves existing tables as they are, so
// editing a column here does not change a database already made. Catalogue ids are unique only
// within a server, hence the (server, id) keys. The primary key of holds allows one hold per item.
// No foreign keys are declared, so SQLite removes no dependent rows by itself.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS servers(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS users(server INTEGER NOT NULL, name TEXT NOT NULL,"
    " salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL,"
    " warning7 INTEGER NOT NULL, warning8 INTEGER NOT NULL, PRIMARY KEY(server, name))",
    "CREATE TABLE IF NOT EXISTS attrs(server INTEGER NOT NULL, id INTEGER NOT NULL,"
    " name TEXT NOT NULL, type INTEGER NOT NULL, length INTEGER NOT NULL,"
    " precision INTEGER NOT NULL, scale INTEGER NOT NULL,"
    " PRIMARY KEY(server, id), UNIQUE(server, name))",
    "CREATE TABLE IF NOT EXISTS itemtypes(server INTEGER NOT NULL, id INTEGER NOT NULL,"
    " name TEXT NOT NULL, classification INTEGER NOT NULL, textsearch INTEGER NOT NULL,"
    " foreignkeys INTEGER NOT NULL, PRIMARY KEY(server, id), UNIQUE(server, name))",
    "CREATE TABLE IF NOT EXISTS relations(server INTEGER NOT NULL, itemtype INTEGER NOT NULL,"
    " seq INTEGER NOT NULL, target TEXT NOT NULL, PRIMARY KEY(server, itemtype, seq))",
    "CREATE TABLE IF NOT EXISTS typeattrs(server INTEGER NOT NULL, itemtype INTEGER NOT NULL,"
    " seq INTEGER NOT NULL, attr INTEGER NOT NULL, nullable INTEGER NOT NULL,"
    " hasdefault INTEGER NOT NULL, defval TEXT NOT NULL, isunique INTEGER NOT NULL,"
    " PRIMARY KEY(server, itemtype, seq), UNIQUE(server, itemtype, attr))",
    "CREATE TABLE IF NOT EXISTS contentclasses(server INTEGER NOT NULL, id INTEGER NOT NULL,"
    " name TEXT NOT NULL, description TEXT NOT NULL, PRIMARY KEY(server, id))",
    "CREATE TABLE IF NOT EXISTS mimetypes(server INTEGER NOT NULL, id INTEGER NOT NULL,"
    " name TEXT NOT NULL, display TEXT NOT NULL, PRIMARY KEY(server, id), UNIQUE(server, name))",
    "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, itemid TEXT UNIQUE,"
    " server INTEGER NOT NULL, itemtype INTEGER NOT NULL, kind INTEGER NOT NULL,"
    " version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS vals(item INTEGER NOT NULL, attr INTEGER NOT NULL,"
    " v BLOB NOT NULL, PRIMARY KEY(item, attr))",
    "CREATE TABLE IF NOT EXISTS parts(item INTEGER NOT NULL, number INTEGER NOT NULL,"
    " contentclass INTEGER NOT NULL, mime INTEGER NOT NULL, parttype TEXT NOT NULL,"
    " size INTEGER NOT NULL, blob TEXT NOT NULL, PRIMARY KEY(item, number))",
    "CREATE TABLE IF NOT EXISTS members(folder INTEGER NOT NULL, doc INTEGER NOT NULL,"
    " PRIMARY KEY(folder, doc))",
    "CREATE INDEX IF NOT EXISTS members_doc ON members(doc)",
    "CREATE TABLE IF NOT EXISTS sessions(id INTEGER PRIMARY KEY, server INTEGER NOT NULL,"
    " user TEXT NOT NULL, version INTEGER NOT NULL, pid INTEGER NOT NULL,"
    " pstart INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS holds(item INTEGER PRIMARY KEY, session INTEGER NOT NULL,"
    " kind INTEGER NOT NULL)",
};

// HOME counts only when absolute; otherwise the password database decides. The result is "" when
// neither gives a directory.
std::string homeDir() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// Makes missing parents first, by recursion. Existing directories keep their mode. Errors are not
// reported here; for the repository directory they show when createFile() fails.
void makeDirs(const std::string& dir) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return;
  // Skips a trailing slash: for "/a/b/" the search starts at index 3 and finds the slash at 2, so
  // the parent is "/a/". For "/a/" it finds index 0 and the recursion stops.
  size_t slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0) makeDirs(dir.substr(0, slash + 1));
  // The umask can take bits from mkdir's mode, so chmod sets it exactly, and only on a directory
  // made here.
  if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
}

bool createFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL lets exactly one process create the file; the others get EEXIST, which counts as
  // success.
  if (fd < 0) return errno == EEXIST;
  bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

struct CodeEntry {
  int code;
  const char* text;
};
// A new Code needs a row here, or codeText() returns "" for it.
const CodeEntry kCodes[] = {
    {kOk, "success"},
    {kWarnConnect2, "connected; the password expires soon"},
    {kWarnConnect6, "connected; the password must be changed"},
    {kHeldElsewhere, "the item is checked out by another session"},
    {kWarnLogon3355, "logged on; the password expires soon"},
    {kWarnLogon3356, "logged on; the password has expired"},
    {kWarnLogon3357, "logged on; the password must be changed"},
    {kDatabase, "the repository database failed"},
    {kItemInUse, "the item is in use by another session"},
    {kListTooSmall, "the list does not fit the buffer"},
    {kNoSession, "no such session"},
    {kLogonRefused, "logon refused"},
    {kNoServer, "no such server"},
    {kNoItemType, "no such item type"},
    {kNoAttribute, "no such attribute"},
    {kNoItem, "no such item"},
    {kBadValue, "the value does not fit the attribute's type"},
    {kValueRequired, "a required attribute has no value"},
    {kDuplicatePart, "the item already has a part of that number"},
    {kFileUnreadable, "the part's file cannot be read"},
    {kQueryRefused, "the query is not supported"},
    {kDeleteRefused, "the item is held by another session and cannot be deleted"},
    {kNotHeld, "the session does not hold the item"},
    {kBadArgument, "invalid argument"},
    {kWrongKind, "the item is not of the kind the operation needs"},
    {kBadHandle, "no such handle"},
    {kSeedConflict, "the description conflicts with what the repository holds"},
    {kStorage, "the blob directory failed"},
    {kNoMemory, "out of memory"},
};

// Fault hook.
qelsys::Mutex g_faultMu;
std::optional<Fault> g_fault QEL_GUARDED_BY(g_faultMu);
// Counts only calls whose op matches the fault, starting when it was set.
int g_faultCalls QEL_GUARDED_BY(g_faultMu) = 0;
bool g_shortParts QEL_GUARDED_BY(g_faultMu) = false;

}  // namespace

const char* codeText(int code) {
  for (const auto& e : kCodes)
    if (e.code == code) return e.text;
  return "";
}

void setFault(std::optional<Fault> fault) {
  qelsys::MutexLock lock(g_faultMu);
  g_fault = std::move(fault);
  g_faultCalls = 0;
}

void setShortPartCount(bool on) {
  qelsys::MutexLock lock(g_faultMu);
  g_shortParts = on;
}

// With nth 2 the first matching call counts 1 and passes, the second is refused and the third
// passes again. With nth 0 each matching call is refused.
bool faultRefuses(const char* op, Status* st) {
  qelsys::MutexLock lock(g_faultMu);
  if (!g_fault || g_fault->op != op) return false;
  ++g_faultCalls;
  if (g_fault->nth != 0 && g_fault->nth != g_faultCalls) return false;
  st->code = g_fault->code;
  st->reason = 0;
  st->detail = g_fault->detail;
  st->injected = true;
  return true;
}

bool shortPartCount() {
  qelsys::MutexLock lock(g_faultMu);
  return g_shortParts;
}

// Stmt -----------------------------------------------------------------------------------------

Stmt::Stmt(sqlite3* db, const char* sql) {
  // A failed prepare leaves s_ null: the binds then do nothing and step() returns SQLITE_MISUSE,
  // so callers need only check step().
  if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s_);
    s_ = nullptr;
  }
}
Stmt::~Stmt() { sqlite3_finalize(s_); }
Stmt& Stmt::bind(int i, int64_t v) {
  if (s_) sqlite3_bind_int64(s_, i, v);
  return *this;
}
Stmt& Stmt::bind(int i, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be passed. The
  // explicit length keeps embedded NUL bytes.
  if (s_) sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bindBlob(int i, std::string_view bytes) {
  // A view whose data() is null binds SQL NULL, not an empty blob.
  if (s_) sqlite3_bind_blob(s_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bindNull(int i) {
  if (s_) sqlite3_bind_null(s_, i);
  return *this;
}
int Stmt::step() { return s_ ? sqlite3_step(s_) : SQLITE_MISUSE; }
// Columns count from 0, while bind indexes count from 1. Valid only while step() has just returned
// SQLITE_ROW.
int64_t Stmt::i64(int col) const { return sqlite3_column_int64(s_, col); }
std::string Stmt::text(int col) const {
  // Reading as a blob gives the stored bytes for text and blob columns alike. NULL and an empty
  // value both come back as "", and null() tells them apart.
  const void* p = sqlite3_column_blob(s_, col);
  int n = sqlite3_column_bytes(s_, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
bool Stmt::null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

// Reads the connection's latest error, so call it before anything else runs on that connection.
Status sqlFail(sqlite3* db, const char* what) {
  Status st;
  st.code = kDatabase;
  st.reason = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
  st.detail = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "not open");
  QELWL_TRACE("qelrepo", __LINE__, "", QELWL_LEVEL_FAILURE, "%s", st.detail.c_str());
  return st;
}

// Impl -----------------------------------------------------------------------------------------

Status Repository::Impl::dbError(const char* what) { return sqlFail(db, what); }

bool Repository::Impl::exec(const char* sql) {
  return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Each Txn calls this, so the database opens on first use. A failed attempt leaves db null and the
// next call starts afresh.
Status Repository::Impl::ensureOpen() {
  if (db) return {};
  makeDirs(dir);
  ::mkdir(blobDir().c_str(), 0700);
  const std::string path = dir + "repository.db";
  // The file is made before SQLite opens it, so that it has mode 0600 from the start; the open
  // flags therefore leave out SQLITE_OPEN_CREATE.
  if (!createFile(path)) {
    Status st;
    st.code = kDatabase;
    st.reason = SQLITE_CANTOPEN;
    st.detail = "cannot create " + path;
    return st;
  }
  // NOMUTEX fits because mu already serialises the connection. NOFOLLOW makes SQLite refuse a
  // symbolic link, which createFile() would report as an existing file.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails. The message is read from it first,
    // then it is closed.
    Status st = dbError("open");
    sqlite3_close_v2(db);
    db = nullptr;
    return st;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  Status st;
  // Several processes may set up a new database at once, and SQLite can report busy without using
  // its time-out, so the whole set-up is repeated. waited adds up only the pauses here, not time
  // spent inside SQLite.
  for (int waited = 0;; waited += kSetupRetryMs) {
    int rc = SQLITE_OK;
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL")) {
      rc = sqlite3_extended_errcode(db);
    } else if (!exec("BEGIN IMMEDIATE")) {
      rc = sqlite3_extended_errcode(db);
    } else {
      for (const char* sql : kSchema)
        if (!exec(sql)) {
          rc = sqlite3_extended_errcode(db);
          break;
        }
      if (rc == SQLITE_OK && !exec("COMMIT")) rc = sqlite3_extended_errcode(db);
      // Ends the failed transaction so that the next round can begin a new one; rc was taken
      // earlier because this statement replaces the connection's error code.
      if (rc != SQLITE_OK) exec("ROLLBACK");
    }
    if (rc == SQLITE_OK) return {};
    // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
    // SQLITE_BUSY.
    if ((rc & 0xff) != SQLITE_BUSY || waited >= kBusyTimeoutMs) {
      st = dbError("schema");
      break;
    }
    ::usleep(kSetupRetryMs * 1000);
  }
  sqlite3_close_v2(db);
  db = nullptr;
  return st;
}

// A failed open or begin is kept in st_ and open_ stays false, so callers must check status()
// before running statements.
Txn::Txn(Repository::Impl& r, bool write) : r_(r) {
  st_ = r.ensureOpen();
  if (!st_.ok()) return;
  // IMMEDIATE takes the write lock at the start, so a call that reads and then writes cannot fail
  // halfway when it needs the lock. Plain BEGIN takes its snapshot at the first read.
  if (!r.exec(write ? "BEGIN IMMEDIATE" : "BEGIN")) {
    st_ = r.dbError("begin");
    return;
  }
  open_ = true;
}

Txn::~Txn() {
  if (open_) r_.exec("ROLLBACK");
}

Status Txn::commit() {
  // Without an open transaction this returns the status from the constructor, so a failed begin is
  // not reported as success.
  if (!open_) return st_;
  if (!r_.exec("COMMIT")) {
    Status st = r_.dbError("commit");
    return st;  // the destructor rolls back
  }
  open_ = false;
  return {};
}

// Repository -------------------------------------------------------------------------------------

std::string Repository::defaultDir() {
  // QEL_REPOSITORY is used as given, even when relative, whereas XDG_STATE_HOME is ignored unless
  // absolute.
  const char* env = std::getenv("QEL_REPOSITORY");
  std::string dir;
  if (env && *env) {
    dir = env;
  } else {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    std::string state = (xdg && xdg[0] == '/') ? std::string(xdg) : homeDir() + "/.local/state";
    dir = state + "/quarrix-varnok/repository/";
  }
  // dir cannot be empty here, so back() is valid. The slash matters because file names are
  // appended directly.
  if (dir.back() != '/') dir += '/';
  return dir;
}

Repository& Repository::process() {
  // Never destroyed: threads may still use it while the process exits.
  static Repository* repo = new Repository(defaultDir());
  return *repo;
}

// Touches no disk; directories and database are made by the first transaction. An empty dir stays
// empty, so its files are relative to the working directory.
Repository::Repository(std::string dir) : impl_(std::make_unique<Impl>()) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  impl_->dir = std::move(dir);
}

Repository::~Repository() {
  // Waits for a call still running on another thread before closing the connection.
  qelsys::MutexLock lock(impl_->mu);
  if (impl_->db) sqlite3_close_v2(impl_->db);
  impl_->db = nullptr;
}

// Needs no lock, as the constructor sets dir before the object can be shared.
const std::string& Repository::dir() const { return impl_->dir; }

}  // namespace qelrepo
