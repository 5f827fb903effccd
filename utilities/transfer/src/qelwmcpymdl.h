// qelwmcpymdl.h - the utility's one model of definitions, servers and options.
//
// The GUI thread, the transfer worker and the browse threads share it; one mutex guards it and
// readers take a copy. Every change is written through to the registry at once (one transaction
// per list); a write-through writes state 2 as 1 and leaves the state in memory, while
// saveAtExit and restart set it to 1. A list whose load failed for any reason but a missing key
// is never written back, so a registry that could not be read is never erased.
#pragma once

#include <vector>

#include "qelreg.h"
#include "qelsysthread.h"
#include "qelwmcpydef.h"
#include "qelwmcpylog.h"

namespace qelwmcpy {

class Settings {
 public:
  // log may be null; it must outlive the model.
  Settings(qelreg::Registry& reg, LogSink* log);

  // Reads the options (a missing Trace keeps options.Trace as given), the definitions and the
  // servers.
  void load(const Options& initial, const std::vector<DocumentManagerInfo>& dmFolders);

  std::vector<TransferInfo> transfers() const;
  std::vector<ServerInfo> servers() const;
  Options options() const;

  // Replace a list and write it through. kOk, or the registry's code (a log row says so), or
  // qelreg::kAccessDenied when the list is not written because its load failed.
  int setTransfers(std::vector<TransferInfo> list);
  int setServers(std::vector<ServerInfo> list);
  int setOptions(const Options& options);

  // Append to a list (the V1.1 import) and write it through; the interval option likewise.
  int appendTransfers(std::vector<TransferInfo> list);
  int appendServers(std::vector<ServerInfo> list);
  int setInterval(int seconds);

  // Exit and restart: state 2 becomes 1, then every list is written back.
  int saveAtExit();
  // Restart: write the definitions back and read them again (hFU 1, states 0 or 1).
  int restart(const std::vector<DocumentManagerInfo>& dmFolders);

  bool transferLoadFailed() const;

  // The transfer worker: writes back the state, hFU and SlmId of definition `index` of the
  // list, when that entry is still the definition `was` (same source unit and folder; the list
  // is changed only while the worker is idle). A changed SlmId is written through. False when
  // the entry is gone.
  bool updateTransferRuntime(size_t index, const TransferInfo& was, int state, int hFU,
                             const SLMID& slmId);

 private:
  int writeTransfersLocked() QEL_REQUIRES(mu_);
  int writeServersLocked() QEL_REQUIRES(mu_);
  int writeOptionsLocked() QEL_REQUIRES(mu_);
  void logFailure(const char* what, int rc);

  qelreg::Registry& reg_;
  LogSink* log_;
  mutable qelsys::Mutex mu_;
  std::vector<TransferInfo> transfers_ QEL_GUARDED_BY(mu_);
  std::vector<ServerInfo> servers_ QEL_GUARDED_BY(mu_);
  Options options_ QEL_GUARDED_BY(mu_);
  bool transferFailed_ QEL_GUARDED_BY(mu_) = false;
  bool serverFailed_ QEL_GUARDED_BY(mu_) = false;
  bool optionFailed_ QEL_GUARDED_BY(mu_) = false;
};

}  // namespace qelwmcpy
