// qelwmcpybrw.h - the browse model of the transfer definition dialog: the servers found by the
// search (serverList), the servers added by host name (extServerList), the local document
// manager's folders, and the three kinds of browse threads that fill them (search, folder list
// of one server, folders of the document manager) without blocking the dialog.
//
// Ownership: servers are held by shared pointers; a thread holds the server it lists and its
// own context, so closing the dialog or a Refresh while a thread runs frees nothing the thread
// still uses (a Refresh puts new records in the lists; a late thread writes only into the old
// one).
//
// Threads: the lists and every BrowseServer are guarded by locks and may be read from any
// thread. A thread's result reaches the dialog only through the Post given at construction,
// which runs it on the GUI thread; there it is handed to the dialog only while the context's
// alive flag is set. The dialog clears the flags (disconThread, disconThreadDM) on the GUI
// thread, so the check and the dialog's changes never interleave with its closing. Every
// browse thread counts in the utility's thread count from its start to its end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelsysthread.h"
#include "qelwmcpydef.h"

namespace qelwmcpy {

// One folder of a source unit.
struct FolderInfo {
  uint32_t number = 0;
  std::string comment;
  bool used = false;  // a definition already takes documents from it
};

// One source unit: a node of serverList or extServerList and the data of its tree item.
class BrowseServer {
 public:
  struct Fields {
    int hFU = 0;  // 0: not resolved yet
    SLMID SlmId{};
    std::string HostName;  // empty for servers found by the search
    std::string FUName;
    std::string ManufacturerProductName;
    bool listed = false;  // its folder list was fetched
    std::vector<FolderInfo> folders;
  };

  explicit BrowseServer(Fields f) : f_(std::move(f)) {}
  Fields fields() const;
  void setHandle(int hFU);
  void setHandleAndId(int hFU, const SLMID& id);
  void setFolders(std::vector<FolderInfo> folders);  // also sets listed
  void setUsed(uint32_t folder, bool used);
  // The stored fields of an external server.
  ServerInfo stored() const;

 private:
  friend class Browser;
  mutable qelsys::Mutex mu_;
  Fields f_ QEL_GUARDED_BY(mu_);
  std::weak_ptr<void> listing_ QEL_GUARDED_BY(mu_);  // the context of a listing under way
};
using ServerPtr = std::shared_ptr<BrowseServer>;

// The client-library calls of the browse threads; real() calls qelxslm. Safe from any thread.
class BrowseCalls {
 public:
  struct Unit {
    SLMID SlmId{};
    int hFU = 0;
    std::string name;
    std::string product;
  };
  struct Folder {
    uint32_t number = 0;
    std::string comment;
    bool hasComment = false;
  };
  virtual ~BrowseCalls() = default;
  virtual int search(std::vector<Unit>* units, int* detail) = 0;
  // host null: by id (zero: the local manager); a host name with a zero id: by host name.
  virtual int capability(const char* host, const SLMID& id, Unit* unit, int* detail) = 0;
  virtual int listFolder(const SLMID& id, int hFU, std::vector<Folder>* folders, int* detail) = 0;
  static BrowseCalls& real();
};

// The product name of the document manager; with ShowDM 0 such units are not shown.
inline constexpr const char* kDocumentManagerProduct = "Quarrix Varnok";
bool shownInTree(const BrowseServer::Fields& s, int showDM);

struct BrowseContext;

class Browser {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // The failure text of a result: RCtoString(result, detail, operation id, target id).
  using Formatter = std::function<std::string(int rc, int detail, int operation, int target)>;

  // What a thread found, handed to the dialog on the GUI thread.
  struct SearchOutcome {
    bool failed = false;
    std::string errorText;         // "%s (slmSearchCapability:%x)" of 61245 and the detail
    std::vector<ServerPtr> added;  // appended to serverList, in the order found
  };
  struct ListOutcome {
    ServerPtr server;
    bool failed = false;
    std::string errorText;
  };
  struct DmOutcome {
    bool failed = false;
    std::string errorText;
    std::vector<DocumentManagerInfo> folders;  // as listed, every folder
    std::vector<bool> hasComment;              // per folder: the unit gave a comment
  };

  // calls, threadCount and localHfu must outlive the browser. localHfu: the local document
  // manager's handle, shared with the worker. format null: RCtoString.
  Browser(BrowseCalls& calls, std::atomic<int>& threadCount, std::atomic<int>& localHfu, Post post,
          Formatter format);
  ~Browser();  // waits until every browse thread has ended
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  std::vector<ServerPtr> servers() const;     // serverList
  std::vector<ServerPtr> extServers() const;  // extServerList
  std::vector<DocumentManagerInfo> documentManagerFolders() const;

  // The external servers as stored in the settings: records with equal stored fields are
  // kept (with their folders), the others made anew.
  void syncExtServers(const std::vector<ServerInfo>& stored);
  std::vector<ServerInfo> storedExtServers() const;
  void appendExtServer(ServerPtr server);
  // Removes server from extServerList or, when it is not there, from serverList.
  void removeServer(const ServerPtr& server);
  void setDocumentManagerFolders(std::vector<DocumentManagerInfo> folders);

  // The first server of serverList, else of extServerList, with this identifier; null if none.
  ServerPtr findById(const SLMID& id) const;

  // Start a thread. The callback runs on the GUI thread, only while the context is alive.
  void startSearch(std::function<void(const SearchOutcome&)> done);
  // False (nothing started) when a listing of this server for a live context is under way.
  bool startListing(const ServerPtr& server, std::function<void(const ListOutcome&)> done);
  void startDocumentManager(std::function<void(const DmOutcome&)> done);

  // The dialog is gone, or refreshes: clears the alive flag of every search and list-folder
  // context (disconThread) or of every document-manager context (disconThreadDM). Neither
  // waits.
  void disconThread();
  void disconThreadDM();
  // Refresh of the servers: disconThread, serverList emptied, every external server made anew
  // with hFU 0, not listed, no folders.
  void refreshServers();
  // Refresh of the destinations: disconThreadDM, the folder list emptied.
  void refreshDestinations();

  // Browse threads running now; wait() returns once none is.
  int running() const;
  void wait();

 private:
  using ContextPtr = std::shared_ptr<BrowseContext>;
  void launch(const ContextPtr& ctx, std::function<void()> body);
  void finish(const ContextPtr& ctx);
  void searchBody(const ContextPtr& ctx, std::function<void(const SearchOutcome&)> done);
  void listBody(const ContextPtr& ctx, ServerPtr s, std::function<void(const ListOutcome&)> done);
  void dmBody(const ContextPtr& ctx, std::function<void(const DmOutcome&)> done);
  void deliver(const ContextPtr& ctx, std::function<void()> fn);

  BrowseCalls& calls_;
  std::atomic<int>& threadCount_;
  std::atomic<int>& localHfu_;
  Post post_;
  Formatter format_;
  mutable qelsys::Mutex mu_;
  std::condition_variable_any ended_;
  std::vector<ServerPtr> serverList_ QEL_GUARDED_BY(mu_);
  std::vector<ServerPtr> extServerList_ QEL_GUARDED_BY(mu_);
  std::vector<DocumentManagerInfo> dmFolders_ QEL_GUARDED_BY(mu_);
  std::vector<ContextPtr> searchContexts_ QEL_GUARDED_BY(mu_);
  std::vector<ContextPtr> listContexts_ QEL_GUARDED_BY(mu_);
  std::vector<ContextPtr> dmContexts_ QEL_GUARDED_BY(mu_);
  int running_ QEL_GUARDED_BY(mu_) = 0;
};

}  // namespace qelwmcpy
