// qelwuwrk.h - the monitoring utility's worker: one thread that makes every request to the
// monitored document manager (renew server, error list, folder list, retry, delete) in the
// order they were posted, and answers each to the Sink that asked.
//
// Threads: the window thread posts requests and reads the worker's records under listLock;
// the worker thread makes the client calls. listLock guards the server record, the error
// records and the folder records; requestLock is held during the error-list call itself, so a
// timer can skip a round while either is held (busy()). cancelRequested is the one value shared
// without a lock: an atomic flag read before each record of a retry or delete.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelsysthread.h"
#include "qelwudef.h"

namespace qelwu {

enum Request { kRenewServer, kErrorList, kFolderList, kRetryRequest, kDeleteRequest };

// The asking side of a request.
class Sink {
 public:
  virtual ~Sink() = default;
  // A request has finished with the client library's result code and detail (0, 0: done). For
  // a retry or delete, rc is the last call's result code. Called on the worker thread; a
  // window queues it to its own thread (a posted message).
  virtual void reply(int request, int rc, int detail) = 0;
  // One record of a retry or delete is done. The worker goes on to the next record only once
  // this has returned (a sent message): the window has shown the result by then.
  virtual void result(const WorkResult& r) = 0;
};

class Worker {
 public:
  explicit Worker(qelreg::Registry& reg);
  ~Worker();  // stop()
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void start();
  // Ends the thread after the request it is serving (and cancels a retry or delete).
  void stop();

  // Requests; sink may be null (no reply). Retry and delete take their own copy of records.
  void renewServer(const ServerInfo& server, Sink* sink);
  void errorList(Sink* sink);
  void folderList(Sink* sink);
  void retry(std::vector<DocInfo> records, Sink* sink);
  void remove(std::vector<DocInfo> records, Sink* sink);

  // Asks the document manager for its capability and updates *server (running, SLMID, hFU,
  // names, the system folders, the local host name); rc and detail of the client call.
  static void isExecuted(ServerInfo* server, int* rc, int* detail);

  // What the window reads; each copies under listLock.
  ServerInfo server() const;
  std::vector<DocInfo> errorRecords() const;
  std::vector<FolderInfo> folders() const;
  bool folderListLoaded() const;
  // Updates running, hFU and SLMID of the server record from a state query made on a copy.
  void updateServer(const ServerInfo& queried);
  // Takes the new destination of the records whose numbers are given, under listLock.
  void changeDestination(const std::vector<uint32_t>& recordIds, const FolderInfo& folder);

  // True while listLock or requestLock is held (a timer round is then skipped).
  bool busy();

  void requestCancel() { cancelRequested_.store(true); }

  // Requests posted and not yet taken by the thread.
  size_t pending();

  // The computer's name as a local server is shown: at most 15 bytes, cut on a character
  // boundary.
  static std::string localHostName();

 private:
  struct Job {
    Request request;
    Sink* sink = nullptr;
    ServerInfo server;
    std::vector<DocInfo> records;
  };
  void post(Job job);
  void run();
  void serve(Job& job);
  void onRenewServer(Job& job);
  void onErrorList(Job& job);
  void onFolderList(Job& job);
  void onWork(Job& job, int operation);
  // One call with the worker's server; on 10000/1 the handle is renewed once and the call made
  // again. call(slmId, hFU, user, password, &detail) -> rc.
  int callRenewing(const std::function<int(const ServerInfo&, int*)>& call, int* detail);
  // Asks the capability again and keeps the new hFU in the server record. rc of the query.
  int renewHandle(int* detail);

  qelreg::Registry& reg_;
  mutable qelsys::Mutex listLock_;
  qelsys::Mutex requestLock_;
  ServerInfo server_ QEL_GUARDED_BY(listLock_);
  std::vector<DocInfo> records_ QEL_GUARDED_BY(listLock_);
  std::vector<FolderInfo> folders_ QEL_GUARDED_BY(listLock_);
  bool folderListLoaded_ QEL_GUARDED_BY(listLock_) = false;
  std::atomic<bool> cancelRequested_{false};

  std::mutex queueMu_;
  std::condition_variable queueCv_;
  std::deque<Job> queue_;  // guarded by queueMu_
  bool stopping_ = false;  // guarded by queueMu_
  std::thread thread_;
};

}  // namespace qelwu
