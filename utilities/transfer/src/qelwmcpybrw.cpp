// qelwmcpybrw.cpp - the browse model and its threads.
#include "qelwmcpybrw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "qelwmcpyrc.h"
#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"

namespace qelwmcpy {

// Runs the searches and folder listings of the browse dialogs on detached threads and hands their
// outcomes back through post_. Each thread has one of these contexts, shared by the thread, the
// Browser's lists and the posted function. Closing or refreshing a dialog clears alive, which
// suppresses the delivery but does not stop the thread; ended is set when its work is over. The
// Browser's mu_ guards its lists and counters, and each server has a mutex of its own, taken
// inside mu_ where both are held. The destructor waits until no thread is left.
struct BrowseContext {
  std::atomic<bool> alive{true};   // the dialog that started the thread is still there
  std::atomic<bool> ended{false};  // the thread has finished its work
};

namespace {

std::string hex(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(v));
  return buf;
}

bool sameId(const SLMID& a, const SLMID& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Does nothing when ctx is not in the list, which lets finish() try all three lists without
// knowing the kind of thread.
void eraseContext(std::vector<std::shared_ptr<BrowseContext>>* list,
                  const std::shared_ptr<BrowseContext>& ctx) {
  list->erase(std::remove(list->begin(), list->end(), ctx), list->end());
}

// Copies the library's results into plain values and frees its buffers, so nothing outside has to
// manage them. On failure the library's code is returned and the output is left as it was.
class RealCalls : public BrowseCalls {
 public:
  int search(std::vector<Unit>* units, int* detail) override {
    QelxsSearchResult* r = nullptr;
    const int rc = qelxsSearchCapability(SLMID{}, QELXS_FU_DOC_STORAGE, &r, detail);
    if (rc != 0) return rc;
    units->clear();
    if (r != nullptr && r->entries != nullptr) {
      for (int32_t i = 0; i < r->count; ++i) {
        const QelxsSearchEntry& e = r->entries[i];
        Unit u;
        u.SlmId = e.slmId;
        u.hFU = e.hFU;
        // The name is a fixed-size array, so strnlen bounds the read even if it is full and has no
        // terminator.
        u.name.assign(e.name, strnlen(e.name, sizeof e.name));
        u.product.assign(e.ManufacturerProductName,
                         strnlen(e.ManufacturerProductName, sizeof e.ManufacturerProductName));
        units->push_back(std::move(u));
      }
    }
    // A failed free is traced but does not turn the call into a failure, since the results are
    // already copied.
    if (qelxsFreeBuffer(r) != 0) traceLine("SearchThreadProc: free of the search result failed.");
    return 0;
  }
  int capability(const char* host, const SLMID& id, Unit* unit, int* detail) override {
    QelxsCapability* c = nullptr;
    const int rc = qelxsGetFUCapabilityD(host, id, QELXS_FU_DOC_STORAGE, 0, &c, detail);
    if (rc != 0) return rc;
    unit->SlmId = c->slmId;
    unit->hFU = c->hFU;
    unit->name.assign(c->name, strnlen(c->name, sizeof c->name));
    unit->product.assign(c->ManufacturerProductName,
                         strnlen(c->ManufacturerProductName, sizeof c->ManufacturerProductName));
    if (qelxsFreeBuffer(c) != 0) traceLine("free of the capability record failed.");
    return 0;
  }
  int listFolder(const SLMID& id, int hFU, std::vector<Folder>* folders, int* detail) override {
    QelxsFolderList* l = nullptr;
    const int rc = qelxsListFolder(id, hFU, nullptr, nullptr, &l, detail);
    if (rc != 0) return rc;
    folders->clear();
    if (l != nullptr && l->entries != nullptr) {
      for (int32_t i = 0; i < l->count; ++i) {
        Folder f;
        f.number = static_cast<uint32_t>(l->entries[i].folderId);
        // Keeps a missing comment distinct from an empty one; both leave the text empty.
        f.hasComment = l->entries[i].comment != nullptr;
        if (f.hasComment) f.comment = l->entries[i].comment;
        folders->push_back(std::move(f));
      }
    }
    if (qelxsFreeBuffer(l) != 0) traceLine("free of the folder list failed.");
    return 0;
  }
};

}  // namespace

// One shared object, created at the first call; C++ makes that initialization thread-safe.
BrowseCalls& BrowseCalls::real() {
  static RealCalls calls;
  return calls;
}

// Units whose product is the document manager are hidden unless showDM is set.
bool shownInTree(const BrowseServer::Fields& s, int showDM) {
  return showDM != 0 || s.ManufacturerProductName != kDocumentManagerProduct;
}

// Returns a copy made under the lock, so callers work on a consistent snapshot while a listing
// thread may be changing the server.
BrowseServer::Fields BrowseServer::fields() const {
  qelsys::MutexLock lock(mu_);
  return f_;
}

void BrowseServer::setHandle(int hFU) {
  qelsys::MutexLock lock(mu_);
  f_.hFU = hFU;
}

// Both change under one lock, so no reader can pair the new handle with the old id.
void BrowseServer::setHandleAndId(int hFU, const SLMID& id) {
  qelsys::MutexLock lock(mu_);
  f_.hFU = hFU;
  f_.SlmId = id;
}

void BrowseServer::setFolders(std::vector<FolderInfo> folders) {
  qelsys::MutexLock lock(mu_);
  f_.folders = std::move(folders);
  // Set for an empty list too: listed means that the unit answered, not that it has folders.
  f_.listed = true;
}

// Marks the first folder with this number; an unknown number changes nothing.
void BrowseServer::setUsed(uint32_t folder, bool used) {
  qelsys::MutexLock lock(mu_);
  for (FolderInfo& f : f_.folders)
    if (f.number == folder) {
      f.used = used;
      return;
    }
}

ServerInfo BrowseServer::stored() const {
  qelsys::MutexLock lock(mu_);
  ServerInfo s;
  s.SlmId = f_.SlmId;
  s.hFU = f_.hFU;
  s.HostName = f_.HostName;
  s.FUName = f_.FUName;
  s.ManufacturerProductName = f_.ManufacturerProductName;
  return s;
}

Browser::Browser(BrowseCalls& calls, std::atomic<int>& threadCount, std::atomic<int>& localHfu,
                 Post post, Formatter format)
    : calls_(calls), threadCount_(threadCount), localHfu_(localHfu), post_(std::move(post)),
      format_(std::move(format)) {
  if (!format_) format_ = RCtoString;
}

// The threads use this object through a plain pointer, so it must outlive them. Deliveries are
// switched off first, then wait() blocks until every running call has returned.
Browser::~Browser() {
  disconThread();
  disconThreadDM();
  wait();
}

std::vector<ServerPtr> Browser::servers() const {
  qelsys::MutexLock lock(mu_);
  return serverList_;
}

std::vector<ServerPtr> Browser::extServers() const {
  qelsys::MutexLock lock(mu_);
  return extServerList_;
}

std::vector<DocumentManagerInfo> Browser::documentManagerFolders() const {
  qelsys::MutexLock lock(mu_);
  return dmFolders_;
}

// Rebuilds the external list in the stored order but keeps the existing object where id, host and
// name agree, so its current handle, its folders and the pointers others hold to it survive.
// Servers that are no longer stored drop out.
void Browser::syncExtServers(const std::vector<ServerInfo>& stored) {
  qelsys::MutexLock lock(mu_);
  std::vector<ServerPtr> next;
  for (const ServerInfo& s : stored) {
    ServerPtr keep;
    for (const ServerPtr& old : extServerList_) {
      const ServerInfo o = old->stored();
      // An object already taken is passed over, so two identical stored entries get two separate
      // objects.
      if (sameId(o.SlmId, s.SlmId) && o.HostName == s.HostName && o.FUName == s.FUName &&
          std::find(next.begin(), next.end(), old) == next.end()) {
        keep = old;
        break;
      }
    }
    if (!keep) {
      BrowseServer::Fields f;
      f.hFU = s.hFU;
      f.SlmId = s.SlmId;
      f.HostName = s.HostName;
      f.FUName = s.FUName;
      f.ManufacturerProductName = s.ManufacturerProductName;
      keep = std::make_shared<BrowseServer>(std::move(f));
    }
    next.push_back(keep);
  }
  extServerList_ = std::move(next);
}

// Goes through extServers(), which returns a copy, so mu_ is not held while the servers are read
// one by one.
std::vector<ServerInfo> Browser::storedExtServers() const {
  std::vector<ServerInfo> out;
  for (const ServerPtr& s : extServers()) out.push_back(s->stored());
  return out;
}

void Browser::appendExtServer(ServerPtr server) {
  qelsys::MutexLock lock(mu_);
  extServerList_.push_back(std::move(server));
}

// Compares pointers, not contents. An external server is looked for first; otherwise the entry is
// removed from the search results, and an unknown one changes nothing.
void Browser::removeServer(const ServerPtr& server) {
  qelsys::MutexLock lock(mu_);
  auto it = std::find(extServerList_.begin(), extServerList_.end(), server);
  if (it != extServerList_.end()) {
    extServerList_.erase(it);
    return;
  }
  serverList_.erase(std::remove(serverList_.begin(), serverList_.end(), server),
                    serverList_.end());
}

void Browser::setDocumentManagerFolders(std::vector<DocumentManagerInfo> folders) {
  qelsys::MutexLock lock(mu_);
  dmFolders_ = std::move(folders);
}

ServerPtr Browser::findById(const SLMID& id) const {
  qelsys::MutexLock lock(mu_);
  for (const auto* list : {&serverList_, &extServerList_})
    for (const ServerPtr& s : *list)
      if (sameId(s->fields().SlmId, id)) return s;
  return nullptr;
}

// Counts the thread before it starts, so wait() cannot see 0 while one is about to run. If no
// thread can be created, finish() runs here and takes both counts back.
void Browser::launch(const ContextPtr& ctx, std::function<void()> body) {
  {
    qelsys::MutexLock lock(mu_);
    ++running_;
  }
  threadCount_.fetch_add(1);
  try {
    std::thread([this, ctx, body = std::move(body)] {
      body();
      finish(ctx);
    }).detach();
  } catch (...) {
    traceLine("a browse thread could not be started.");
    finish(ctx);
  }
}

// Must be the thread's last use of the Browser. The notification is sent with mu_ held: a
// destructor blocked in wait() cannot go on, and destroy ended_, until the lock is released.
void Browser::finish(const ContextPtr& ctx) {
  ctx->ended.store(true);
  qelsys::MutexLock lock(mu_);
  eraseContext(&searchContexts_, ctx);
  eraseContext(&listContexts_, ctx);
  eraseContext(&dmContexts_, ctx);
  threadCount_.fetch_sub(1);
  --running_;
  ended_.notify_all();
}

// Checks alive twice, here and again when the posted function runs, because the dialog may close
// in between. The posted function holds its own reference to ctx, so the check works even after
// the Browser has dropped it.
void Browser::deliver(const ContextPtr& ctx, std::function<void()> fn) {
  if (!ctx->alive.load()) {
    traceLine("dialog does not exist.");
    return;
  }
  post_([ctx, fn = std::move(fn)] {
    if (!ctx->alive.load()) {
      traceLine("dialog does not exist.");
      return;
    }
    fn();
  });
}

void Browser::startSearch(std::function<void(const SearchOutcome&)> done) {
  auto ctx = std::make_shared<BrowseContext>();
  {
    qelsys::MutexLock lock(mu_);
    // Listed before the thread starts, so disconThread() can reach it from the beginning.
    searchContexts_.push_back(ctx);
  }
  launch(ctx, [this, ctx, done = std::move(done)] { searchBody(ctx, done); });
}

// Allows one listing per server at a time and returns false, without calling done, while one is
// under way. The thread holds its own reference to the server, so removing it from the lists
// meanwhile does no harm.
bool Browser::startListing(const ServerPtr& server,
                           std::function<void(const ListOutcome&)> done) {
  auto ctx = std::make_shared<BrowseContext>();
  {
    qelsys::MutexLock sl(server->mu_);
    auto under = std::static_pointer_cast<BrowseContext>(server->listing_.lock());
    // A listing whose dialog has gone does not block a new one, even if its thread is still
    // waiting for the unit.
    if (under && under->alive.load() && !under->ended.load()) return false;
    server->listing_ = ctx;
  }
  {
    qelsys::MutexLock lock(mu_);
    listContexts_.push_back(ctx);
  }
  launch(ctx, [this, ctx, server, done = std::move(done)] { listBody(ctx, server, done); });
  return true;
}

void Browser::startDocumentManager(std::function<void(const DmOutcome&)> done) {
  auto ctx = std::make_shared<BrowseContext>();
  {
    qelsys::MutexLock lock(mu_);
    dmContexts_.push_back(ctx);
  }
  launch(ctx, [this, ctx, done = std::move(done)] { dmBody(ctx, done); });
}

// The contexts stay in the lists until their threads end; finish() removes them there.
void Browser::disconThread() {
  qelsys::MutexLock lock(mu_);
  for (const ContextPtr& c : searchContexts_) c->alive.store(false);
  for (const ContextPtr& c : listContexts_) c->alive.store(false);
  if (!searchContexts_.empty()) traceLine("SearchThread discontinued.");
  if (!listContexts_.empty()) traceLine("ListFolderThread discontinued.");
}

void Browser::disconThreadDM() {
  qelsys::MutexLock lock(mu_);
  for (const ContextPtr& c : dmContexts_) c->alive.store(false);
  if (!dmContexts_.empty()) traceLine("DocumentManagerThread discontinued.");
}

void Browser::refreshServers() {
  // Called before the lock below is taken, because it locks mu_ itself.
  disconThread();
  qelsys::MutexLock lock(mu_);
  serverList_.clear();
  for (ServerPtr& s : extServerList_) {
    BrowseServer::Fields f = s->fields();
    // Handle 0 makes the next listing ask the unit by host name first.
    f.hFU = 0;
    f.listed = false;
    f.folders.clear();
    // A new object rather than a reset one: a listing thread still running writes into the old
    // object, and the new one can be listed at once.
    s = std::make_shared<BrowseServer>(std::move(f));
  }
}

void Browser::refreshDestinations() {
  disconThreadDM();
  qelsys::MutexLock lock(mu_);
  dmFolders_.clear();
}

int Browser::running() const {
  qelsys::MutexLock lock(mu_);
  return running_;
}

void Browser::wait() {
  qelsys::MutexLock lock(mu_);
  while (running_ > 0) ended_.wait(lock);
}

void Browser::searchBody(const ContextPtr& ctx, std::function<void(const SearchOutcome&)> done) {
  traceLine("SearchThreadProc() begin.");
  std::vector<BrowseCalls::Unit> units;
  int detail = 0;
  // Called without mu_, so a slow search does not block the other users of the lists.
  const int rc = calls_.search(&units, &detail);
  SearchOutcome out;
  if (rc != 0) {
    traceNumber("slmSearchCapability error=", rc);
    if (rc == 10000) traceLine("detail=" + hex(detail));
    out.failed = true;
    out.errorText = kQelwmcpyStrings.text(61245) + " (slmSearchCapability:" + hex(detail) + ")";
  } else {
    if (units.empty()) traceLine("ulNumOfSearchResult = 0");
    // Released at the end of this branch, before deliver(), so post_ is not called with the lock
    // held.
    qelsys::MutexLock lock(mu_);
    for (const BrowseCalls::Unit& u : units) {
      bool external = false;
      for (const ServerPtr& e : extServerList_)
        if (sameId(e->fields().SlmId, u.SlmId)) external = true;
      if (external) continue;  // the external server already shows this unit
      BrowseServer::Fields f;
      f.hFU = u.hFU;
      f.SlmId = u.SlmId;
      f.FUName = u.name;
      f.ManufacturerProductName = u.product;
      auto s = std::make_shared<BrowseServer>(std::move(f));
      serverList_.push_back(s);
      out.added.push_back(s);
    }
  }
  deliver(ctx, [done, out] { done(out); });
  traceLine("SearchThreadProc() end.");
}

// Lists a server's folders with at most one repair and one repeat. If the unit restarted and
// handle 23 became 33, the first list fails with 10000/1, the query by id returns 33, and the
// second list uses it. Any failure after that ends in fail().
void Browser::listBody(const ContextPtr& ctx, ServerPtr s,
                       std::function<void(const ListOutcome&)> done) {
  traceLine("ListFolderThreadProc() begin.");
  ListOutcome out;
  out.server = s;
  const BrowseServer::Fields f = s->fields();
  int hFU = f.hFU;
  SLMID id = f.SlmId;
  // The operation number tells the operator which step failed: 61231 for the first query or a
  // listing, 61238 for renewing the handle, 61237 for finding the id again.
  auto fail = [&](int rc, int detail, int operation) {
    out.failed = true;
    out.errorText = format_(rc, detail, operation, 61209);
    deliver(ctx, [done, out] { done(out); });
    traceLine("ListFolderThreadProc() end.");
  };
  BrowseCalls::Unit u;
  int detail = 0;
  // The case of an external server after refreshServers(): the host name yields both the handle
  // and the current id.
  if (hFU == 0 && !f.HostName.empty()) {
    const int rc = calls_.capability(f.HostName.c_str(), SLMID{}, &u, &detail);
    if (rc != 0) return fail(rc, detail, 61231);
    hFU = u.hFU;
    id = u.SlmId;
    s->setHandleAndId(hFU, id);
  }
  std::vector<BrowseCalls::Folder> folders;
  int rc = calls_.listFolder(id, hFU, &folders, &detail);
  if (rc == 10000 && detail == 1) {
    traceLine("FU handle reset.");
    int d2 = 0;
    // The id is still good and only the handle is stale, so the unit is asked by id and without a
    // host.
    const int qrc = calls_.capability(nullptr, id, &u, &d2);
    if (qrc != 0) return fail(qrc, d2, 61238);
    hFU = u.hFU;
    s->setHandle(hFU);
    rc = calls_.listFolder(id, hFU, &folders, &detail);
  } else if (rc == 10000 && !f.HostName.empty()) {
    traceLine("SLMID reset.");
    int d2 = 0;
    // Another 10000 failure with a known host: the id may no longer match the unit, so it is
    // looked up anew by host name with an all-zero id.
    const int qrc = calls_.capability(f.HostName.c_str(), SLMID{}, &u, &d2);
    if (qrc != 0) return fail(qrc, d2, 61237);
    hFU = u.hFU;
    id = u.SlmId;
    s->setHandleAndId(hFU, id);
    rc = calls_.listFolder(id, hFU, &folders, &detail);
  }
  if (rc != 0) return fail(rc, detail, 61231);
  std::vector<FolderInfo> list;
  for (const BrowseCalls::Folder& fo : folders) list.push_back({fo.number, fo.comment, false});
  if (list.empty()) traceLine("no folder.");
  // Stored before the delivery, so the receiver finds the folders in out.server. They are stored
  // even if the dialog has gone.
  s->setFolders(std::move(list));
  deliver(ctx, [done, out] { done(out); });
  traceLine("ListFolderThreadProc() end.");
}

void Browser::dmBody(const ContextPtr& ctx, std::function<void(const DmOutcome&)> done) {
  traceLine("DocumentManagerThreadProc() begin.");
  DmOutcome out;
  std::vector<BrowseCalls::Folder> folders;
  int detail = 0;
  int rc = calls_.listFolder(SLMID{}, localHfu_.load(), &folders, &detail);
  if (rc == 10000 && detail == 1) {
    traceLine("FU handle reset.");
    BrowseCalls::Unit u;
    // Reuses rc and detail, so a failed query is reported through the same error branch below as a
    // failed listing.
    rc = calls_.capability(nullptr, SLMID{}, &u, &detail);
    if (rc == 0) {
      // The handle is shared with the rest of the program through this atomic, so other users get
      // the renewed one as well.
      localHfu_.store(u.hFU);
      rc = calls_.listFolder(SLMID{}, u.hFU, &folders, &detail);
    }
  }
  if (rc != 0) {
    out.failed = true;
    out.errorText = format_(rc, detail, 61231, 61210);
  } else {
    if (folders.empty()) traceLine("no folder.");
    for (const BrowseCalls::Folder& fo : folders) {
      out.folders.push_back({fo.number, fo.comment});
      // Runs parallel to out.folders: the same index belongs to the same folder.
      out.hasComment.push_back(fo.hasComment);
    }
    // The listed folders replace the list, so a late thread never adds a second copy.
    qelsys::MutexLock lock(mu_);
    dmFolders_ = out.folders;
  }
  deliver(ctx, [done, out] { done(out); });
  traceLine("DocumentManagerThreadProc() end.");
}

}  // namespace qelwmcpy
