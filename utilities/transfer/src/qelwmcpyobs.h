// qelwmcpyobs.h - what the transfer engine tells the windows, and the words the worker, the
// windows and the browse threads share.
//
// EngineObserver: the status line, the selection and image of a definition's row, and the
// worker's request for a definition when there is none. The worker (and the browse threads)
// call it from their own threads; an implementation that shows windows hands each call to the
// GUI thread. Log rows go through LogSink (qelwmcpylog.h), not through the observer.
//
// A definition's row is named by its index in the list of definitions as the pass took it from
// the Settings model (Settings::transfers()) at its start; the definition itself (a copy, as
// the pass uses it) comes with it. Commands that reorder or change definitions run only while
// the worker is idle, so the index names the same row throughout a pass.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "qelwmcpydef.h"

namespace qelwmcpy {

// Images of a definition's row (the shared image list).
enum : int {
  kRowImageEnabled = 4,      // enabled, its last listing succeeded (or none yet)
  kRowImageDisabled = 7,     // state 0
  kRowImageListFailed = 10,  // the last listing of its source failed (state 2)
};

class EngineObserver {
 public:
  virtual ~EngineObserver() = default;

  // Shows text in the main frame's status line.
  virtual void SetStatus(const std::string& text) = 0;
  // Selects (selected and focused) or deselects the row of definition `index`.
  virtual void SelectTransfer(size_t index, const TransferInfo& definition) = 0;
  virtual void DeSelectTransfer(size_t index, const TransferInfo& definition) = 0;
  // Deselects every row.
  virtual void DeSelectAllTransfer() = 0;
  // Gives the row of definition `index` one of the kRowImage... images.
  virtual void SetTransferImage(size_t index, const TransferInfo& definition, int image) = 0;
  // The worker found no definitions while running: ask the operator for one (the transfer
  // definition dialog, in its mode for adding). Returns once the question is over; whatever
  // came of it, the worker then clears running and shows string 61205. The worker waits in
  // this call, so an implementation must not wait for the worker.
  virtual void RequestDefinition() = 0;
};

// An observer for a program without windows: status texts go to the trace, the rest is
// dropped, and RequestDefinition returns at once. Safe from any thread.
class TraceObserver : public EngineObserver {
 public:
  void SetStatus(const std::string& text) override;
  void SelectTransfer(size_t, const TransferInfo&) override {}
  void DeSelectTransfer(size_t, const TransferInfo&) override {}
  void DeSelectAllTransfer() override {}
  void SetTransferImage(size_t, const TransferInfo&, int) override {}
  void RequestDefinition() override;
};

// The words of the worker, read and written from any thread without a lock.
struct WorkerControl {
  // The transfer is on: set at start when the document manager answers and by Restart,
  // cleared by Pause, by a failed check and when there are no definitions. A pass that sees
  // it cleared finishes the document it works on and ends.
  std::atomic<bool> running{false};
  // The program ends: the worker leaves its loop (a pass ends after the current step).
  std::atomic<bool> stop{false};
  // Set while the worker is between passes with the transfer off (or paused), cleared when a
  // pass begins; commands that change definitions are offered only while it is set.
  std::atomic<bool> idle{true};
  // Worker and browse threads running; closing waits for 0.
  std::atomic<int> threadCount{0};
  // The local document manager's handle: 1 at start, replaced by each successful capability
  // query of the local manager.
  std::atomic<int> localHFU{1};
};

}  // namespace qelwmcpy
