// qelwuwrk.cpp - the worker thread and its requests.
#include "qelwuwrk.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <ctime>

#include "qelresutf8.h"
#include "qelwudlv.h"
#include "qelwueir.h"
#include "qelwutrc.h"
#include "qelxslm.h"

namespace qelwu {

namespace {

// Runs the server requests one at a time on a single thread. The public calls queue a Job; run()
// takes it out, serve() picks the handler, and the handler answers through the job's Sink. What
// the server returned is kept under listLock_, while the server calls themselves work on copies
// without that lock, so readers do not wait for a slow server. A rejected handle is renewed and
// the call repeated once. A retry copies the document before it deletes anything and notes the
// stage reached, so that a later run can resume there.
bool badHandle(int rc, int detail) {
  return rc == QELXS_RC_SLM && detail == QELXS_DETAIL_BAD_HANDLE;
}

unsigned long threadId() { return static_cast<unsigned long>(::gettid()); }

}  // namespace

Worker::Worker(qelreg::Registry& reg) : reg_(reg) {}

Worker::~Worker() { stop(); }

void Worker::start() {
  std::lock_guard<std::mutex> lock(queueMu_);
  // A second call does nothing while a thread is there; once stop() has joined it, the worker can
  // be started again.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void Worker::stop() {
  {
    std::lock_guard<std::mutex> lock(queueMu_);
    stopping_ = true;
    // Jobs still waiting are dropped without a reply to their sinks.
    queue_.clear();
  }
  // Makes a running retry or delete give up at its next record instead of working through the
  // rest. The flag is cleared after the join, so a restarted worker does not cancel its first job.
  cancelRequested_.store(true);
  queueCv_.notify_all();
  // A thread cannot join itself, so a call from the worker's own thread only sets the flags.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  cancelRequested_.store(false);
}

void Worker::post(Job job) {
  {
    std::lock_guard<std::mutex> lock(queueMu_);
    // After stop() a job is dropped silently: its sink gets no reply.
    if (stopping_) return;
    queue_.push_back(std::move(job));
  }
  queueCv_.notify_one();
}

size_t Worker::pending() {
  std::lock_guard<std::mutex> lock(queueMu_);
  return queue_.size();
}

void Worker::renewServer(const ServerInfo& server, Sink* sink) {
  post(Job{kRenewServer, sink, server, {}});
}
void Worker::errorList(Sink* sink) { post(Job{kErrorList, sink, {}, {}}); }
void Worker::folderList(Sink* sink) { post(Job{kFolderList, sink, {}, {}}); }
void Worker::retry(std::vector<DocInfo> records, Sink* sink) {
  post(Job{kRetryRequest, sink, {}, std::move(records)});
}
void Worker::remove(std::vector<DocInfo> records, Sink* sink) {
  post(Job{kDeleteRequest, sink, {}, std::move(records)});
}

void Worker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(queueMu_);
      // The condition is tested before sleeping as well, so a job posted while another was being
      // served is found even though nobody was waiting for the notification.
      queueCv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      // The job is moved out and the lock released before serving, so post() does not wait behind
      // a server call.
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    serve(job);
  }
}

void Worker::serve(Job& job) {
  try {
    switch (job.request) {
      case kRenewServer: onRenewServer(job); break;
      case kErrorList: onErrorList(job); break;
      case kFolderList: onFolderList(job); break;
      case kRetryRequest: onWork(job, kRetry); break;
      case kDeleteRequest: onWork(job, kDelete); break;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while building a list: -1 for the error records, -100 for the folders.
    if (job.request == kErrorList)
      QELWU_TRACE("memory error in monitorProc() [QELWUDOCINFO]");
    else if (job.request == kFolderList)
      QELWU_TRACE("memory error in OnFolderList() [QELWUFOLDERINFO]");
    // Every request but the error list answers -100, so a retry, delete or renewal that runs out
    // of memory ends with that code too.
    if (job.sink) job.sink->reply(job.request, job.request == kErrorList ? -1 : -100, 0);
  }
}

std::string Worker::localHostName() {
  char name[256] = {};
  // The last byte of the cleared buffer is not offered, so the name is terminated even if it was
  // cut.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(qelres::cutUtf8(name, 15));
}

void Worker::isExecuted(ServerInfo* server, int* rc, int* detail) {
  QELWU_TRACE("CQelwuWorkerThread::isExecuted(%s) begin", server->HostName.c_str());
  // Stays 0 unless the query succeeds and also returns a capability; otherwise the remaining
  // fields keep what the caller passed in.
  server->running = 0;
  const bool zeroId = server->isLocal || isZeroSlmId(server->SlmId);
  const SLMID id = server->isLocal ? SLMID{} : server->SlmId;
  const char* host = server->isLocal ? nullptr : server->HostName.c_str();
  QelxsCapability* cap = nullptr;
  int d = 0;
  const int r = qelxsGetFUCapabilityD(host, id, QELXS_FU_DOC_STORAGE, 0, &cap, &d);
  if (r != 0 || cap == nullptr) {
    QELWU_TRACE("%s", server->FUName.c_str());
    QELWU_TRACE("\t\tspecifyed server is not executed, rc = %d", r);
    QELWU_TRACE("\t\tnack = %d", d);
  } else {
    server->running = 1;
    // A remote server given by host name only gets its id from the answer. Later calls address the
    // server by id and handle, not by name, so they depend on this.
    if (zeroId && !server->isLocal) server->SlmId = cap->slmId;
    server->hFU = cap->hFU;
    server->FUName = cap->name;
    server->ProductName = cap->ManufacturerProductName;
    server->StagingFolder = kStagingFolder;
    server->ErrorMessageFolder = kErrorMessageFolder;
    server->ErrorDocumentFolder = kErrorDocumentFolder;
    if (server->isLocal) server->HostName = localHostName();
    QELWU_TRACE("\tspecifyed server is %s", server->isLocal ? "LOCAL" : "REMOTE");
    QELWU_TRACE("\tslmID is %s", slmAddressText(server->SlmId).c_str());
  }
  qelxsFreeBuffer(cap);
  *rc = r;
  *detail = d;
  QELWU_TRACE("CQelwuWorkerThread::isExecuted() is ended");
}

ServerInfo Worker::server() const {
  qelsys::MutexLock lock(listLock_);
  return server_;
}

std::vector<DocInfo> Worker::errorRecords() const {
  qelsys::MutexLock lock(listLock_);
  return records_;
}

std::vector<FolderInfo> Worker::folders() const {
  qelsys::MutexLock lock(listLock_);
  return folders_;
}

bool Worker::folderListLoaded() const {
  qelsys::MutexLock lock(listLock_);
  return folderListLoaded_;
}

void Worker::updateServer(const ServerInfo& q) {
  qelsys::MutexLock lock(listLock_);
  // The running state follows the query in both cases, but a failed query leaves the last known
  // handle, id and names in place.
  server_.running = q.running;
  if (q.running) {
    server_.hFU = q.hFU;
    server_.SlmId = q.SlmId;
    server_.FUName = q.FUName;
    server_.ProductName = q.ProductName;
    server_.HostName = q.HostName;
    server_.StagingFolder = q.StagingFolder;
    server_.ErrorMessageFolder = q.ErrorMessageFolder;
    server_.ErrorDocumentFolder = q.ErrorDocumentFolder;
  }
}

void Worker::changeDestination(const std::vector<uint32_t>& ids, const FolderInfo& folder) {
  qelsys::MutexLock lock(listLock_);
  // Changes the list in memory only. Ids that are not in the list are ignored, and a record
  // already bound for this folder keeps its comment.
  for (DocInfo& d : records_)
    for (uint32_t id : ids)
      if (d.recordId == id && d.destinationFolderId != folder.folderId) {
        d.destinationFolderId = folder.folderId;
        d.sourceFolderComment = folder.name;
      }
}

bool Worker::busy() {
  // Both locks are probed, not waited for, so the caller is not held up. The answer is a snapshot:
  // a lock may be taken right after it was found free.
  if (!listLock_.try_lock()) return true;
  listLock_.unlock();
  if (!requestLock_.try_lock()) return true;
  requestLock_.unlock();
  return false;
}

void Worker::onRenewServer(Job& job) {
  int rc = 0, detail = 0;
  {
    qelsys::MutexLock lock(listLock_);
    server_ = job.server;
    // The credentials are not kept in the shared copy; the server calls in this worker do not use
    // them.
    server_.User.clear();
    server_.Password.clear();
  }
  // The capability query runs on a copy, so the window is never held behind it.
  ServerInfo s = server();
  isExecuted(&s, &rc, &detail);
  {
    qelsys::MutexLock lock(listLock_);
    // The whole record is stored even after a failed query, so the newly chosen server stays
    // selected with running at 0.
    server_ = s;
  }
  if (job.sink) job.sink->reply(kRenewServer, rc, detail);
  // With a null sink this refresh sends no reply of its own; its outcome shows in
  // folderListLoaded(). The renewal was answered before it, so on that reply the folders may still
  // be the old ones.
  Job list{kFolderList, nullptr, {}, {}};
  onFolderList(list);
}

int Worker::renewHandle(int* detail) {
  ServerInfo s = server();
  QelxsCapability* cap = nullptr;
  const int rc = qelxsGetFUCapabilityD(nullptr, s.isLocal ? SLMID{} : s.SlmId,
                                       QELXS_FU_DOC_STORAGE, 0, &cap, detail);
  if (rc == 0 && cap) {
    qelsys::MutexLock lock(listLock_);
    server_.hFU = cap->hFU;
    server_.running = 1;
  }
  qelxsFreeBuffer(cap);
  return rc;
}

int Worker::callRenewing(const std::function<int(const ServerInfo&, int*)>& call, int* detail) {
  // Each attempt gets a fresh copy of the server, which is how the second one sees the handle that
  // renewHandle() has just stored. There is no third attempt: a handle rejected twice is returned
  // as the error.
  int rc = call(server(), detail);
  if (!badHandle(rc, *detail)) return rc;
  QELWU_TRACE("\tFU handle is reset and try again");
  int d = 0;
  const int q = renewHandle(&d);
  if (q != 0) {
    QELWU_TRACE("\tqelxsGetFUCapabilityD() is failed rc = %d", q);
    *detail = d;
    return q;
  }
  return call(server(), detail);
}

void Worker::onFolderList(Job& job) {
  int rc = 0, detail = 0;
  QelxsFolderList* list = nullptr;
  {
    qelsys::MutexLock lock(listLock_);
    // Cleared first, so after a failed listing this is false although folders_ still holds the
    // previous list.
    folderListLoaded_ = false;
  }
  rc = callRenewing(
      [&](const ServerInfo& s, int* d) {
        // This lambda may run twice, so a buffer left by the first attempt is released before the
        // pointer is used again.
        qelxsFreeBuffer(list);
        list = nullptr;
        return qelxsListFolder(s.SlmId, s.hFU, nullptr, nullptr, &list, d);
      },
      &detail);
  if (rc != 0) {
    QELWU_TRACE("qelxsListFolder() is failed rc = %d", rc);
    QELWU_TRACE("\tnack code = %d", detail);
  } else {
    std::vector<FolderInfo> folders;
    for (int i = 0; list && i < list->count; ++i) {
      const QelxsFolderEntry& e = list->entries[i];
      const uint32_t id = static_cast<uint32_t>(e.folderId);
      // The staging folder and the two error folders are left out, so they are not offered as
      // destinations.
      if (id == kStagingFolder || id == kErrorDocumentFolder || id == kErrorMessageFolder)
        continue;
      folders.push_back(FolderInfo{id, e.docCount ? static_cast<uint32_t>(*e.docCount) : 0u,
                                   e.comment ? e.comment : ""});
    }
    qelsys::MutexLock lock(listLock_);
    folders_ = std::move(folders);
    folderListLoaded_ = true;
  }
  qelxsFreeBuffer(list);
  if (job.sink) job.sink->reply(kFolderList, rc, detail);
}

void Worker::onErrorList(Job& job) {
  QELWU_TRACE("[CQelwuWorkerThread::OnErrorList] is begin, client thread is 0x%0lx", threadId());
  int rc = 0, detail = 0;
  QelxsDocList* list = nullptr;
  {
    // Held for the server exchange, renewal included, so that busy() reports it; released before
    // the records are parsed.
    qelsys::MutexLock request(requestLock_);
    ServerInfo s = server();
    rc = qelxsListFolderDoc(s.SlmId, s.hFU, nullptr, nullptr, kErrorMessageFolder, &list,
                            &detail);
    if (rc != 0) {
      QELWU_TRACE("qelxsListFolderDoc() is failed rc = %d", rc);
      QELWU_TRACE("\tnack code = %d", detail);
    }
    if (badHandle(rc, detail)) {
      QELWU_TRACE("\tFU handle is reset and try again");
      int d = 0;
      const int q = renewHandle(&d);
      if (q != 0) {
        QELWU_TRACE("\tqelxsGetFUCapabilityD() is failed rc = %d", q);
        // The renewal's failure replaces the bad-handle error, so the sink learns why there was no
        // second attempt.
        rc = q;
        detail = d;
      } else {
        s = server();
        rc = qelxsListFolderDoc(s.SlmId, s.hFU, nullptr, nullptr, kErrorMessageFolder, &list,
                                &detail);
        if (rc != 0) QELWU_TRACE("\tqelxsListFolderDoc() is try again but failed rc = %d", rc);
      }
    }
  }
  if (rc == 0) {
    std::vector<DocInfo> records;
    for (int i = 0; list && i < list->count; ++i) {
      const QelxsDocEntry& e = list->entries[i];
      DocInfo d;
      d.recordId = static_cast<uint32_t>(e.documentId);
      if (e.createDateTime) d.recordCreated = e.createDateTime;
      // A record without a comment is still listed, with just its number and date filled in.
      if (e.comment) parseErrorRecord(e.comment, &d);
      records.push_back(std::move(d));
    }
    // Reached only after a successful listing, since a failed one says nothing about which records
    // still exist.
    dropUnlisted(reg_, records);
    qelsys::MutexLock lock(listLock_);
    records_ = std::move(records);
  }
  qelxsFreeBuffer(list);
  if (job.sink) job.sink->reply(kErrorList, rc, detail);
  QELWU_TRACE("[CQelwuWorkerThread::OnErrorList] is ended, client thread is 0x%0lx", threadId());
}

void Worker::onWork(Job& job, int operation) {
  int lastRc = 0;
  const int n = static_cast<int>(job.records.size());
  for (int i = 0; i < n; ++i) {
    std::this_thread::yield();
    WorkResult r;
    r.operation = operation;
    // Reading the flag also clears it, so one request cancels one job. It is tested between
    // records only: a cancel that arrives while record 1 of 0 to 3 is being worked on lets that
    // one finish, and records 2 and 3 are reported as kCancelled.
    if (cancelRequested_.exchange(false)) {
      QELWU_TRACE("\tcancel request, [%d - ]", i);
      for (int k = i; k < n; ++k) {
        WorkResult c;
        c.time = std::time(nullptr);
        c.operation = operation;
        c.result = kCancelled;
        c.doc = job.records[k];
        if (job.sink) job.sink->result(c);
      }
      break;
    }
    QELWU_TRACE("\t[%d] started", i);
    DocInfo& doc = job.records[i];
    // The stage comes from an earlier run, if there was one, so a document already copied is not
    // delivered twice.
    int stage = deliveredStage(reg_, doc);
    int rc = 0, detail = 0;
    r.result = kDone;
    if (operation == kRetry && stage == kNotDelivered) {
      // The request holds pointers to these two values, so they live outside the lambda and stay
      // valid for a repeated call.
      const int32_t to = static_cast<int32_t>(doc.destinationFolderId);
      const int32_t flag = 1;
      rc = callRenewing(
          [&](const ServerInfo& s, int* d) {
            const QelxsCopyRequest req{static_cast<int32_t>(kErrorDocumentFolder),
                                       static_cast<int32_t>(doc.errorDocumentId), &to, &flag};
            int newId = 0;
            return qelxsCopyDoc(s.SlmId, s.hFU, "", "", &req, &newId, d);
          },
          &detail);
      if (rc != 0) {
        r.result = kCopyFailed;
      } else {
        // Delivered: from now on only the deletions are left, whatever happens to this run.
        stage = kCopied;
        rememberDelivered(reg_, doc, stage);
      }
    } else if (operation == kRetry) {
      QELWU_TRACE("\t[%d] was delivered already, only deleted", i);
    }
    auto deleteDoc = [&](uint32_t folder, uint32_t id) {
      return callRenewing(
          [&](const ServerInfo& s, int* d) {
            const QelxsDeleteRequest req{static_cast<int32_t>(folder), static_cast<int32_t>(id)};
            return qelxsDeleteDoc(s.SlmId, s.hFU, "", "", &req, d);
          },
          &detail);
    };
    // Example: the copy succeeds but this deletion fails. The result is kRecordDeleteFailed and
    // the noted stage is kCopied, so the next retry skips the copy and starts here. At
    // kRecordDeleted this step is skipped as well.
    if (r.result == kDone && stage != kRecordDeleted) {
      rc = deleteDoc(kErrorMessageFolder, doc.recordId);
      if (rc != 0) {
        r.result = kRecordDeleteFailed;  // the record still names the document: it stays
      } else if (stage == kCopied) {
        // Noted only for a delivered document; deleting an undelivered one starts at kNotDelivered
        // and stores no stage.
        stage = kRecordDeleted;
        rememberDelivered(reg_, doc, stage);
      }
    }
    if (r.result == kDone) {
      // Comes last because the steps before it need the document or still refer to it. Once it is
      // gone the stage note is dropped; if this fails, the note stays for the next run.
      rc = deleteDoc(kErrorDocumentFolder, doc.errorDocumentId);
      if (rc != 0)
        r.result = kDocumentDeleteFailed;
      else
        forgetDelivered(reg_, doc);
    }
    if (r.result != kDone) {
      r.rc = rc;
      r.detail = detail;
    }
    lastRc = rc;
    r.time = std::time(nullptr);
    r.doc = doc;
    if (job.sink) job.sink->result(r);
  }
  std::this_thread::yield();
  // A cancel that came in during the last record found no further record to stop; clearing it
  // keeps it from hitting the next job.
  cancelRequested_.store(false);
  // A retry ends with 0 whatever happened to its records, whose failures reach the sink through
  // result(). A delete ends with the code of the last record it worked on.
  if (job.sink) job.sink->reply(operation == kRetry ? kRetryRequest : kDeleteRequest,
                                operation == kRetry ? 0 : lastRc, 0);
  QELWU_TRACE("[CQelwuWorkerThread::%s] is end, client thread is 0x%0lx",
              operation == kRetry ? "OnRetry" : "OnDelete", threadId());
}

}  // namespace qelwu
