// qelreposes.cpp - logon, sessions and holds. A session records the process that made it; a
// session whose process no longer runs counts as ended, so its holds lock nothing.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "qelrepoimpl.h"
#include "qelsyspwd.h"
#include "qelwl.h"

namespace qelrepo {

// Keeps sessions and holds as database rows tied to the process that made them. logon checks the
// password and stores a session with its pid and start time; the other session methods first pass
// the session id through loadSession, which asks processLive whether that process still runs. hold
// and heldBy then take the item's state from holdState, where a dead process's hold counts as
// none, so stale rows need no clean-up step. Each public method takes the repository mutex before
// it opens its transaction, and the writing ones take effect at commit.
int64_t processStart(int pid) {
  // Field 22 of /proc/<pid>/stat, after the parenthesised name (which may hold blanks).
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return -1;
  // The last ')' is taken because the process name may itself contain one; the fields after it
  // hold no parentheses.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // The text now starts at field 3, the state letter, so twenty reads end with field 22 in hand,
  // the start time in clock ticks since boot.
  for (int i = 3; i <= 22; ++i)
    if (!(rest >> field)) return -1;
  try {
    return std::stoll(field);
  } catch (...) {
    return -1;
  }
}

// A pid alone does not identify a process, since the system gives numbers out again. Live means
// that the pid exists, is not a zombie and has the start time stored at logon; a newer process
// under the same pid has another start time and counts as dead.
bool processLive(int pid, int64_t start) {
  // For kill, 0 and negative numbers address process groups, so they must not reach the call
  // below.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and just tests existence. EPERM means that the process exists under
  // another user, so ESRCH alone counts as gone.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // A zombie has ended all the same: its holds are gone.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (std::getline(f, line)) {
    size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return false;
  }
  return processStart(pid) == start;
}

// Gives the same kNoSession for an unknown id and for a session whose process has ended. *out is
// written on success only. Callers hold the mutex and an open transaction, so the row cannot
// change under them before they use it.
Status loadSession(sqlite3* db, int64_t session, SessionRow* out) {
  Stmt q(db,
         "SELECT s.server, v.name, s.user, s.version, s.pid, s.pstart FROM sessions s"
         " JOIN servers v ON v.id = s.server WHERE s.id = ?");
  q.bind(1, session);
  int rc = q.step();
  if (rc == SQLITE_DONE || (rc == SQLITE_ROW && !processLive(static_cast<int>(q.i64(4)), q.i64(5)))) {
    Status st;
    st.code = kNoSession;
    st.detail = "session " + std::to_string(session);
    return st;
  }
  if (rc != SQLITE_ROW) return sqlFail(db, "session");
  out->id = session;
  out->server = q.i64(0);
  out->serverName = q.text(1);
  out->user = q.text(2);
  out->version = static_cast<int>(q.i64(3));
  return {};
}

// Sets *state to 0 for no effective hold, 1 for a hold of this session and 2 for one of another
// live session. A hold whose session row is missing, or whose process is dead, reads as 0 though
// its row is still there.
Status holdState(sqlite3* db, int64_t session, int64_t itemRow, int* state) {
  *state = 0;
  Stmt q(db,
         "SELECT h.session, s.pid, s.pstart FROM holds h LEFT JOIN sessions s ON s.id = h.session"
         " WHERE h.item = ?");
  q.bind(1, itemRow);
  int rc = q.step();
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return sqlFail(db, "hold");
  const int64_t holder = q.i64(0);
  // The own hold needs no process check here: hold and heldBy have already passed this session
  // through loadSession.
  if (holder == session) {
    *state = 1;
  } else if (!q.null(1) && processLive(static_cast<int>(q.i64(1)), q.i64(2))) {
    *state = 2;
  }
  return {};
}

// Works in two transactions: one reads the user's row, the other stores the session, with the
// password check between them. Both outputs are 0 unless the logon succeeds.
Status Repository::logon(const std::string& server, const std::string& user,
                         const std::string& password, int version, int64_t* session,
                         int* warning) {
  *session = 0;
  *warning = 0;
  Status st;
  if (faultRefuses("logon", &st)) return st;
  if (version != 7 && version != 8) {
    st.code = kBadArgument;
    st.detail = "version";
    return st;
  }
  // The slow hash runs outside the lock and the transaction: other threads go on meanwhile.
  std::string salt, hash;
  int64_t iterations = 0, serverId = 0;
  int w7 = 0, w8 = 0;
  bool known = false;
  {
    // This block ends the transaction and frees the mutex before the hash is computed; the same
    // mutex is taken again further down.
    qelsys::MutexLock lock(impl_->mu);
    Txn txn(*impl_, false);
    if (!txn.status().ok()) return txn.status();
    Stmt q(impl_->db,
           "SELECT u.server, u.salt, u.hash, u.iterations, u.warning7, u.warning8 FROM users u"
           " JOIN servers s ON s.id = u.server WHERE s.name = ? AND u.name = ?");
    q.bind(1, server).bind(2, user);
    int rc = q.step();
    if (rc == SQLITE_ROW) {
      known = true;
      serverId = q.i64(0);
      salt = q.text(1);
      hash = q.text(2);
      iterations = q.i64(3);
      w7 = static_cast<int>(q.i64(4));
      w8 = static_cast<int>(q.i64(5));
    } else if (rc != SQLITE_DONE) {
      return impl_->dbError("logon");
    }
  }
  bool match = false;
  // The stored size and iteration count are checked before use, since the comparison gets a bare
  // pointer to the hash. A row outside these limits ends as a refused logon, just like a wrong
  // password.
  if (known && hash.size() == qelsys::kPasswordHashSize &&
      iterations >= qelsys::kPasswordMinIterations && iterations <= qelsys::kPasswordMaxIterations) {
    match = qelsys::checkPasswordHash(password, reinterpret_cast<const uint8_t*>(salt.data()),
                                      salt.size(), static_cast<unsigned>(iterations),
                                      reinterpret_cast<const uint8_t*>(hash.data()));
  } else {
    // An unknown user or server also goes through a password call, and match stays false.
    qelsys::spendPasswordCheck(password);
  }
  if (!match) {
    // Which of server, user and password was wrong is not told.
    QELWL_TRACE("qelrepo", __LINE__, "", QELWL_LEVEL_FAILURE, "logon refused for user [%s]",
                user.c_str());
    st.code = kLogonRefused;
    st.detail = "logon refused";
    return st;
  }
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  const int pid = static_cast<int>(::getpid());
  Stmt ins(impl_->db,
           "INSERT INTO sessions(server, user, version, pid, pstart) VALUES(?, ?, ?, ?, ?)");
  // The start time is stored beside the pid because processLive compares the two later.
  ins.bind(1, serverId).bind(2, user).bind(3, version).bind(4, pid).bind(5, processStart(pid));
  if (ins.step() != SQLITE_DONE) return impl_->dbError("session");
  const int64_t id = sqlite3_last_insert_rowid(impl_->db);
  // The id and the warning are handed out after the commit, so a caller never gets the id of a
  // session that was not stored.
  st = txn.commit();
  if (!st.ok()) return st;
  *session = id;
  *warning = version == 7 ? w7 : w8;
  return {};
}

Status Repository::logoff(int64_t session) {
  Status st;
  if (faultRefuses("logoff", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  SessionRow row;
  st = loadSession(impl_->db, session, &row);
  if (!st.ok()) return st;
  // Holds and session go in one transaction, so no hold outlives its session's row through a
  // logoff that failed halfway.
  Stmt h(impl_->db, "DELETE FROM holds WHERE session = ?");
  h.bind(1, session);
  Stmt s(impl_->db, "DELETE FROM sessions WHERE id = ?");
  s.bind(1, session);
  if (h.step() != SQLITE_DONE || s.step() != SQLITE_DONE) return impl_->dbError("logoff");
  return txn.commit();
}

// Checks the session, then the item on that session's server, then the present hold. Check and
// insert share one write transaction, so of two sessions racing for an item one sees the other's
// hold.
Status Repository::hold(int64_t session, const std::string& itemId, int kind) {
  Status st;
  if (faultRefuses("hold", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  ItemRow item;
  int state = 0;
  if (!(st = loadSession(impl_->db, session, &srow)).ok()) return st;
  if (!(st = loadItem(impl_->db, srow.server, itemId, &item)).ok()) return st;
  if (!(st = holdState(impl_->db, session, item.rowid, &state)).ok()) return st;
  if (state == 2) {
    st.code = kHeldElsewhere;
    st.detail = "item " + item.info.itemId + " is held by another session";
    return st;
  }
  // State 0 or 1 gets here. OR REPLACE lets a session repeat its hold, with the new kind, and lets
  // a dead session's leftover row be taken over.
  Stmt ins(impl_->db, "INSERT OR REPLACE INTO holds(item, session, kind) VALUES(?, ?, ?)");
  ins.bind(1, item.rowid).bind(2, session).bind(3, kind);
  if (ins.step() != SQLITE_DONE) return impl_->dbError("hold");
  return txn.commit();
}

Status Repository::release(int64_t session, const std::string& itemId) {
  Status st;
  if (faultRefuses("release", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, true);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  ItemRow item;
  if (!(st = loadSession(impl_->db, session, &srow)).ok()) return st;
  if (!(st = loadItem(impl_->db, srow.server, itemId, &item)).ok()) return st;
  Stmt del(impl_->db, "DELETE FROM holds WHERE item = ? AND session = ?");
  del.bind(1, item.rowid).bind(2, session);
  if (del.step() != SQLITE_DONE) return impl_->dbError("release");
  // No row changed means that the item is free or held by another session; both give kNotHeld.
  // heldBy tells them apart.
  if (sqlite3_changes(impl_->db) == 0) {
    st.code = kNotHeld;
    st.detail = "item " + item.info.itemId + " is not held by this session";
    return st;
  }
  return txn.commit();
}

Status Repository::heldBy(int64_t session, const std::string& itemId, int* state) {
  *state = 0;
  Status st;
  if (faultRefuses("heldBy", &st)) return st;
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  SessionRow srow;
  ItemRow item;
  if (!(st = loadSession(impl_->db, session, &srow)).ok()) return st;
  if (!(st = loadItem(impl_->db, srow.server, itemId, &item)).ok()) return st;
  return holdState(impl_->db, session, item.rowid, state);
}

// Lists the holds of all servers and needs no session. Holds of ended processes are listed too,
// with live false.
Status Repository::holds(std::vector<HoldInfo>* out) {
  out->clear();
  qelsys::MutexLock lock(impl_->mu);
  Txn txn(*impl_, false);
  if (!txn.status().ok()) return txn.status();
  Stmt q(impl_->db,
         "SELECT i.itemid, h.session, h.kind, s.user, s.pid, s.pstart FROM holds h"
         " JOIN items i ON i.id = h.item LEFT JOIN sessions s ON s.id = h.session"
         " ORDER BY i.itemid");
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    HoldInfo h;
    h.itemId = q.text(0);
    h.session = q.i64(1);
    h.kind = static_cast<int>(q.i64(2));
    h.user = q.text(3);
    h.pid = static_cast<int>(q.i64(4));
    // The LEFT JOIN leaves the pid null when the session row is gone; such a hold is not live.
    h.live = !q.null(4) && processLive(h.pid, q.i64(5));
    out->push_back(std::move(h));
  }
  if (rc != SQLITE_DONE) return impl_->dbError("holds");
  return {};
}

}  // namespace qelrepo
