// qelregtxn.cpp - the Registry object, the machine registry's default path, transactions, the
// sync of the log, and the fault hook.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "qelreg.h"
#include "qelregconn.h"
#include "qelregimpl.h"

namespace qelreg {
namespace {

constexpr const char* kAppDir = "quarrix-varnok";
constexpr const char* kFileName = "registry.db";

std::string homeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return std::string();
}

// Creates dir and its missing parents, each new one with mode 0700 whatever the umask.
void makeDirs(const std::string& dir) {
  if (dir.empty()) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return;
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) makeDirs(dir.substr(0, slash));
  if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
}

// QEL_REGISTRY, else $XDG_STATE_HOME/quarrix-varnok/registry.db, else
// ~/.local/state/quarrix-varnok/registry.db (whose directory is created when missing).
std::string defaultPath() {
  const char* env = std::getenv("QEL_REGISTRY");
  if (env && *env) return env;
  std::string state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') {
    state = xdg;
  } else {
    std::string home = homeDir();
    if (home.empty()) return std::string();
    state = home + "/.local/state";
  }
  std::string dir = state + "/" + kAppDir;
  makeDirs(dir);
  return dir + "/" + kFileName;
}

}  // namespace

Registry& Registry::machine() {
  // Never destroyed: threads may still use it while the process exits.
  static Registry* reg = new Registry(defaultPath());
  return *reg;
}

Registry::Registry(std::string path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
}

Registry::~Registry() = default;

const std::string& Registry::path() const { return impl_->path; }

void Registry::setFaultHook(FaultHook hook) {
  try {
    detail::setHook(std::move(hook));
  } catch (...) {
    // Out of memory while installing: the previous hook stays.
  }
}

// Transaction ----------------------------------------------------------------------------------
//
// The outermost Transaction of a thread holds the writer connection from its begin to its end,
// with BEGIN IMMEDIATE on it; inner ones only count (and hold the writer once more). An inner
// one that rolls back dooms the whole: the outermost commit then rolls back and fails.

Registry::Transaction::Transaction(Registry& reg, Durability durability)
    : reg_(reg), status_(kOk) {
  status_ = detail::guarded([&]() -> int {
    int rc = kOk;
    detail::Conn* c = detail::holdWriter(reg_.impl_->path, &rc);
    if (!c) return rc;
    if (c->depth == 0) {
      c->forgetKeys();
      // An inner transaction takes the outer one's durability. In WAL mode a commit at
      // NORMAL writes the log without syncing it; the next FULL commit syncs the whole log.
      c->deferred = durability == Durability::Deferred &&
                    c->exec("PRAGMA synchronous=NORMAL");
      if (!c->exec("BEGIN IMMEDIATE")) {
        if (c->deferred) c->exec("PRAGMA synchronous=FULL");
        c->deferred = false;
        detail::releaseWriter(reg_.impl_->path);
        return kIoError;
      }
      c->doomed = false;
    }
    ++c->depth;
    return kOk;  // the hold is kept until commit() or rollback()
  });
}

Registry::Transaction::~Transaction() { rollback(); }

int Registry::Transaction::status() const { return status_; }

int Registry::Transaction::commit() {
  if (status_ != kOk) return status_;
  if (done_) return kInvalidArg;
  done_ = true;
  const int result = detail::guarded([&]() -> int {
    int rc = kOk;
    detail::Lease lease(reg_.impl_->path, detail::Access::kWrite);
    detail::Conn* c = lease.conn(&rc);
    if (!c || c->depth == 0) return kIoError;
    if (--c->depth > 0) return kOk;  // the outer transaction commits
    c->forgetKeys();
    bool lost = sqlite3_get_autocommit(c->db()) != 0;
    bool refused = true;  // a hook that throws refuses
    try {
      refused = detail::hookRefuses(Op::Commit, {}, {});
    } catch (...) {
    }
    bool committed = false;
    if (lost || c->doomed || refused) {
      if (!lost) c->exec("ROLLBACK");
      c->doomed = false;
    } else {
      committed = c->exec("COMMIT");
      if (!committed) c->exec("ROLLBACK");
    }
    if (c->deferred) {
      c->exec("PRAGMA synchronous=FULL");
      c->deferred = false;
    }
    return committed ? kOk : kIoError;
  });
  detail::releaseWriter(reg_.impl_->path);  // the hold taken when the transaction began
  return result;
}

void Registry::Transaction::rollback() {
  if (status_ != kOk || done_) return;
  done_ = true;
  detail::guarded([&]() -> int {
    int rc = kOk;
    detail::Lease lease(reg_.impl_->path, detail::Access::kWrite);
    detail::Conn* c = lease.conn(&rc);
    if (!c || c->depth == 0) return kIoError;
    if (--c->depth > 0) {
      c->doomed = true;
      return kOk;
    }
    c->forgetKeys();
    if (!sqlite3_get_autocommit(c->db())) c->exec("ROLLBACK");
    c->doomed = false;
    if (c->deferred) {
      c->exec("PRAGMA synchronous=FULL");
      c->deferred = false;
    }
    return kOk;
  });
  detail::releaseWriter(reg_.impl_->path);
}

int Registry::syncLog() {
  bool refused = true;  // a hook that throws refuses
  try {
    refused = detail::hookRefuses(Op::Sync, {}, {});
  } catch (...) {
  }
  if (refused) return kIoError;
  const std::string wal = impl_->path + "-wal";
  const int fd = ::open(wal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? kOk : kIoError;  // no log: every commit is in the file
  const int rc = ::fdatasync(fd);
  ::close(fd);
  return rc == 0 ? kOk : kIoError;
}

}  // namespace qelreg
