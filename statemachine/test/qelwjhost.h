// qelwjhost.h - a Qt-free host of the state machine: it starts and stops the functional unit
// the way the document manager does, so that tests (and a person at a shell) can reach the
// state machine through the real session layer.
//
// start(): the set-up (qelsetup), the cabinet list, the options record with its defaults, and
// then the document manager's own start pipeline (manager/include/qelwmfu.h: the FUDR,
// qelwjInit, the folder list from every opened cabinet's folder descriptions, qelwuInitFU, the
// post of event 1 to session control and qelwsStartFU) on the Bind and Port of the registry
// (Port 0: any free port; port() tells which). stop() is the document manager's shutdown. Every
// operator, job-completion and operation-log line, the session layer's own lines and the
// document manager's lines are kept and can be read with lines().
//
// Threads: start() and stop() from one thread (not a session thread); lines() from any thread.
// One host per process (the session layer serves one unit per process).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qelsysthread.h"
#include "qelwffld.h"
#include "qelwfiol.h"
#include "qelwmfu.h"
#include "qelwmopt.h"
#include "qelwu.h"

namespace qelwjhost {

struct Config {
  std::string dataPath;            // the set-up's installation Path; empty: no set-up run
  std::string cabinetDirectory;    // the set-up's installed cabinets; empty: leave the list alone
  uint32_t idleTimeMax = 600;
  uint32_t dataTransferTimeOut = 300;
  QelwSessionProc proc = nullptr;  // the session procedure; null: qelwjSessionProc
};

struct Line {
  int level = 0;  // 0 operation log, 100 operator text, 110 job completion, -1 session layer,
                  // -2 the document manager's own lines ("Process started")
  std::string text;
};

class Host {
 public:
  Host();
  ~Host();  // stops
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // 0, or the failing step's result with a reason in *why: the set-up, qelwjInit (-1 when the
  // system cabinet failed), qelwuInitFU, the post or qelwsStartFU. A failure undoes the steps
  // already done.
  int start(const Config& config, std::string* why);
  void stop();
  bool running() const { return controller_ != nullptr && controller_->running(); }

  uint16_t port() const { return port_; }
  uint32_t hFU() const { return options_->PreferedFUHandle; }
  QelwmOptions& options() { return *options_; }
  QelwfFioList& fioList() { return *fioList_; }
  QelwfFolderList& folderList() { return *folderList_; }

  std::vector<Line> lines() const;
  void clearLines();
  // Where each line goes besides the host's own list (the program prints them); may be null.
  void setEcho(void (*echo)(const Line&)) { echo_ = echo; }

  void add(int level, const char* text);

 private:
  class View;

  std::unique_ptr<QelwmOptions> options_;
  std::unique_ptr<QelwfFioList> fioList_;
  std::unique_ptr<QelwfFolderList> folderList_;
  QelwEndpoint endpoint_{11010, 0, 1};
  QelwEndpointList endpoints_{&endpoint_, 1};
  std::unique_ptr<View> view_;
  std::unique_ptr<QelwmFuController> controller_;
  bool sink_ = false;
  uint16_t port_ = 0;
  void (*echo_)(const Line&) = nullptr;
  mutable qelsys::Mutex mu_;
  std::vector<Line> lines_ QEL_GUARDED_BY(mu_);
};

}  // namespace qelwjhost
