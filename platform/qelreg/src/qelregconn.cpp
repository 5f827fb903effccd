// qelregconn.cpp - per-thread SQLite connections, statement cache, call scopes, fault hook.
#include "qelregconn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qelsysthread.h"

namespace qelreg::detail {
namespace {

// Concurrent writers wait this long for each other before a call fails with kIoError.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSetupRetryMs = 10;

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"   // 0 for a root key
    " name BLOB NOT NULL,"        // as created, byte for byte
    " name_fold BLOB NOT NULL,"   // foldName(name): what lookups and ordering use
    " UNIQUE(parent, name_fold))",
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " name_fold BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"        // SZ without its terminator
    " UNIQUE(key, name_fold))",
};

// Incremented in every child made by fork(): connections of an older generation belong to the
// parent and are never touched again.
std::atomic<unsigned> g_forkGen{0};

void onForkChild() { g_forkGen.fetch_add(1, std::memory_order_relaxed); }

void registerForkHandler() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, onForkChild); });
}

// Handles inherited across fork(); kept reachable so they are neither closed nor reported.
qelsys::Mutex g_abandonedMutex;
std::vector<sqlite3*>* g_abandoned QEL_GUARDED_BY(g_abandonedMutex)
    QEL_PT_GUARDED_BY(g_abandonedMutex) = nullptr;

qelsys::Mutex g_hookMutex;
std::shared_ptr<const FaultHook> g_hook QEL_GUARDED_BY(g_hookMutex);
std::atomic<bool> g_hookSet{false};

// Creates the database file exclusively with mode 0600 (whatever the umask) when it is missing.
// SQLite gives its -wal and -shm files the mode of the database file.
bool createFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST;
  bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Conn::~Conn() {
  for (auto& [sql, s] : stmts_) sqlite3_finalize(s);
  if (db_) sqlite3_close_v2(db_);
}

bool Conn::replaced(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_;
}

void Conn::abandon() {
  if (!db_) return;
  qelsys::MutexLock lock(g_abandonedMutex);
  if (!g_abandoned) g_abandoned = new std::vector<sqlite3*>();
  g_abandoned->push_back(db_);
  db_ = nullptr;
  stmts_.clear();
}

int Conn::open(const std::string& path) {
  if (path.empty() || !createFile(path)) return kIoError;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return kIoError;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return kIoError;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Switching a new file to WAL fails at once (without waiting) while another process opens it
  // at the same moment; such a start is retried until the busy time-out.
  for (int waited = 0;; waited += kSetupRetryMs) {
    int rc = setup();
    if (rc == SQLITE_OK) return kOk;
    if ((rc & 0xff) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return kIoError;
    ::usleep(kSetupRetryMs * 1000);
  }
}

int Conn::setup() {
  {
    Stmt wal(*this, "PRAGMA journal_mode=WAL");
    if (!wal.ok()) return sqlite3_errcode(db_);
    int rc = wal.step();
    if (rc != SQLITE_ROW) return rc;
    if (wal.blob(0) != "wal") return SQLITE_ERROR;
  }
  if (!exec("PRAGMA synchronous=FULL")) return sqlite3_errcode(db_);
  {
    // Once the tables exist, opening takes no write lock (it would wait for any writer).
    Stmt have(*this,
              "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
    if (!have.ok()) return sqlite3_errcode(db_);
    int rc = have.step();
    if (rc != SQLITE_ROW) return rc;
    if (have.int64(0) == 2) return SQLITE_OK;
  }
  if (!exec("BEGIN IMMEDIATE")) return sqlite3_errcode(db_);
  for (const char* sql : kSchema) {
    if (!exec(sql)) {
      int rc = sqlite3_errcode(db_);
      exec("ROLLBACK");
      return rc;
    }
  }
  if (!exec("COMMIT")) {
    int rc = sqlite3_errcode(db_);
    exec("ROLLBACK");
    return rc;
  }
  return SQLITE_OK;
}

sqlite3_stmt* Conn::prepare(const char* sql) {
  if (!db_) return nullptr;
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return nullptr;
  }
  try {
    stmts_.emplace(sql, s);
  } catch (...) {
    sqlite3_finalize(s);
    throw;
  }
  return s;
}

bool Conn::exec(const char* sql) {
  // Through the statement cache: BEGIN, SAVEPOINT, RELEASE, COMMIT and the PRAGMAs run several
  // times in every transaction.
  if (!db_) return false;
  sqlite3_stmt* s = prepare(sql);
  if (s == nullptr) return false;
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(s);
  sqlite3_reset(s);  // the connection keeps the error code for the caller
  return rc == SQLITE_DONE;
}

// The process's connections to one registry path (see qelregconn.h).
struct Shared {
  unsigned forkGen = 0;  // the fork generation it was made in
  // The writer is taken by one thread at a time; the others wait on writeFree, in the
  // process, instead of sleeping in the database's busy handler.
  qelsys::Mutex writeMu;
  std::condition_variable_any writeFree;
  bool writeTaken QEL_GUARDED_BY(writeMu) = false;
  std::atomic<std::thread::id> writeOwner{};  // the thread holding the writer, if any
  // Touched only by writeOwner; no mark, as the writer hold nests and outlasts the call taking it.
  int writeHolds = 0;
  std::unique_ptr<Conn> writer;
  qelsys::Mutex readMu;
  std::unique_ptr<Conn> reader QEL_GUARDED_BY(readMu);
};

namespace {

// Path to its connections. Reached through plain pointers that are never freed, so that calls
// from exit handlers and from threads still running while the process exits find them intact.
qelsys::Mutex* g_sharedMutex = new qelsys::Mutex;
std::map<std::string, Shared*>* g_shared QEL_PT_GUARDED_BY(g_sharedMutex) =
    new std::map<std::string, Shared*>;

// A parent's connections in a forked child. Unchecked: their locks may be held by threads the
// child lacks, so they are left untaken (no thread of the child reaches them any more).
void abandonInherited(Shared* s) QEL_NO_THREAD_SAFETY_ANALYSIS {
  if (s->writer) s->writer->abandon();
  if (s->reader) s->reader->abandon();
}

Shared* sharedFor(const std::string& path) {
  registerForkHandler();
  const unsigned gen = g_forkGen.load(std::memory_order_relaxed);
  qelsys::MutexLock lock(*g_sharedMutex);
  Shared*& slot = (*g_shared)[path];
  if (slot != nullptr && slot->forkGen != gen) {
    // A parent's: its connections and locks belong to the parent and are never touched again.
    abandonInherited(slot);
    slot = nullptr;  // left allocated: a lock in it may be held by a thread this child lacks
  }
  if (slot == nullptr) {
    slot = new Shared;
    slot->forkGen = gen;
  }
  return slot;
}

// The connection in slot, opened anew when it is missing or (outside a transaction) its file was
// deleted or replaced. Called with the slot's lock held.
Conn* usable(std::unique_ptr<Conn>& slot, const std::string& path, int* rc) {
  // (SQLite does not checkpoint or delete "-wal" and "-shm" when it closes a connection to a
  // file that was unlinked, so closing it leaves the new file's alone.)
  if (slot && (slot->depth > 0 || !slot->replaced(path))) return slot.get();
  slot.reset();
  auto c = std::make_unique<Conn>();
  *rc = c->open(path);
  if (*rc != kOk) return nullptr;
  slot = std::move(c);
  return slot.get();
}

bool holdsWriter(const Shared* s) { return s->writeOwner.load() == std::this_thread::get_id(); }

// Takes one hold of s's writer; false when it did not come free within the busy time-out. A
// waiting thread is woken when the writer is dropped. writeHolds is unchecked: the hold it
// counts outlasts the call (see Shared).
bool takeWriter(Shared* s) {
  if (!holdsWriter(s)) {
    qelsys::MutexLock lock(s->writeMu);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (s->writeTaken) {
      if (s->writeFree.wait_until(lock, until) == std::cv_status::timeout && s->writeTaken)
        return false;
    }
    s->writeTaken = true;
    s->writeOwner.store(std::this_thread::get_id());
  }
  ++s->writeHolds;
  return true;
}

void dropWriter(Shared* s) {
  if (--s->writeHolds > 0) return;
  s->writeOwner.store(std::thread::id());
  {
    qelsys::MutexLock lock(s->writeMu);
    s->writeTaken = false;
  }
  s->writeFree.notify_one();
}

Conn* writerOf(Shared* s, const std::string& path, int* rc) {
  if (!takeWriter(s)) {
    *rc = kIoError;
    return nullptr;
  }
  Conn* c = nullptr;
  try {
    c = usable(s->writer, path, rc);
  } catch (...) {
    dropWriter(s);
    throw;
  }
  if (c == nullptr) dropWriter(s);
  return c;
}

}  // namespace

Conn* holdWriter(const std::string& path, int* rc) { return writerOf(sharedFor(path), path, rc); }

void releaseWriter(const std::string& path) noexcept {
  Shared* s = nullptr;
  {
    qelsys::MutexLock lock(*g_sharedMutex);
    auto it = g_shared->find(path);
    if (it != g_shared->end()) s = it->second;
  }
  if (s != nullptr && holdsWriter(s)) dropWriter(s);
}

Lease::Lease(const std::string& path, Access access) {
  Shared* s = sharedFor(path);
  if (access == Access::kWrite || holdsWriter(s)) {
    conn_ = writerOf(s, path, &rc_);
    if (conn_ != nullptr) {
      shared_ = s;
      writer_ = true;
    }
    return;
  }
  // A read Lease holds readMu from here to its destructor. (The compiler's lock analysis does
  // not look into constructors and destructors.)
  s->readMu.lock();
  try {
    conn_ = usable(s->reader, path, &rc_);
  } catch (...) {
    s->readMu.unlock();
    throw;
  }
  if (conn_ == nullptr) {
    s->readMu.unlock();
    return;
  }
  shared_ = s;
}

Lease::~Lease() {
  if (shared_ == nullptr) return;
  if (writer_)
    dropWriter(shared_);
  else
    shared_->readMu.unlock();
}

// Stmt -------------------------------------------------------------------------------------

Stmt::~Stmt() {
  if (s_) {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
}

bool Stmt::bind(int i, int64_t v) { return sqlite3_bind_int64(s_, i, v) == SQLITE_OK; }

bool Stmt::bind(int i, std::string_view blob) {
  // A null pointer would bind NULL; an empty name or value is a zero-length blob.
  const char* p = blob.data() ? blob.data() : "";
  return sqlite3_bind_blob64(s_, i, p, blob.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

int Stmt::step() { return sqlite3_step(s_); }

int64_t Stmt::int64(int col) const { return sqlite3_column_int64(s_, col); }

std::string_view Stmt::blob(int col) const {
  const void* p = sqlite3_column_blob(s_, col);
  int n = sqlite3_column_bytes(s_, col);
  if (!p || n <= 0) return std::string_view();
  return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
}

// WriteScope / ReadScope -------------------------------------------------------------------

WriteScope::WriteScope(Conn& c) : c_(c), nested_(c.depth > 0) {
  if (nested_) {
    // The outer transaction was ended by SQLite itself (after an I/O error): writing now would
    // commit on its own, outside the transaction the caller believes in.
    if (sqlite3_get_autocommit(c.db())) {
      c.doomed = true;
      ok_ = false;
      return;
    }
    ok_ = c.exec("SAVEPOINT qelreg_call");
  } else {
    ok_ = c.exec("BEGIN IMMEDIATE");
  }
}

bool Conn::keysCached() const { return depth > 0 && db_ && !sqlite3_get_autocommit(db_); }

WriteScope::~WriteScope() {
  if (!ok_ || done_) return;
  c_.forgetKeys();  // keys this call made go with it
  if (nested_) {
    c_.exec("ROLLBACK TO qelreg_call");
    c_.exec("RELEASE qelreg_call");
  } else {
    c_.exec("ROLLBACK");
  }
}

int WriteScope::commit() {
  if (!ok_) return kIoError;
  if (nested_) {
    if (c_.exec("RELEASE qelreg_call")) {
      done_ = true;
      return kOk;
    }
    return kIoError;  // the destructor rolls back to the savepoint
  }
  if (c_.exec("COMMIT")) {
    done_ = true;
    return kOk;
  }
  return kIoError;
}

ReadScope::ReadScope(Conn& c) : c_(c), own_(sqlite3_get_autocommit(c.db()) != 0) {
  ok_ = own_ ? c.exec("BEGIN") : true;
}

ReadScope::~ReadScope() {
  if (own_ && ok_ && !c_.exec("COMMIT")) c_.exec("ROLLBACK");
}

// Fault hook -------------------------------------------------------------------------------

bool hookRefuses(Op op, std::string_view key, std::string_view name) {
  if (!g_hookSet.load(std::memory_order_acquire)) return false;
  std::shared_ptr<const FaultHook> hook;
  {
    qelsys::MutexLock lock(g_hookMutex);
    hook = g_hook;
  }
  return hook && *hook && (*hook)(op, key, name);
}

void setHook(FaultHook hook) {
  std::shared_ptr<const FaultHook> next;
  if (hook) next = std::make_shared<const FaultHook>(std::move(hook));
  qelsys::MutexLock lock(g_hookMutex);
  g_hook = std::move(next);
  g_hookSet.store(g_hook != nullptr, std::memory_order_release);
}

}  // namespace qelreg::detail
