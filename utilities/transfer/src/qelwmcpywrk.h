// qelwmcpywrk.h - the transfer worker: one thread that runs a pass, waits `Interval` seconds
// (watching for a pause) and runs the next; a pass that was abandoned is followed by the next
// after 500 ms. With no definitions it asks the observer for one, then clears running.
#pragma once

#include <thread>

#include "qelwmcpyeng.h"
#include "qelwmcpymdl.h"
#include "qelwmcpyobs.h"

namespace qelwmcpy {

class Worker {
 public:
  // Every argument must outlive the worker.
  Worker(Engine& engine, Settings& settings, WorkerControl& control, EngineObserver& observer);
  ~Worker();  // joins (after stop was set)

  void start();
  // Sets stop and waits for the thread to end. A pass in progress ends after its current
  // request; callers that must not wait for a long request call qelxsForceClose first.
  void stopAndJoin();

  // The thread's body (also callable directly by a test).
  int CopyProcessThreadProc();

 private:
  // Sleeps ms, in short steps so that stop ends it early. False when stop was set.
  bool sleepMs(int ms);

  Engine& engine_;
  Settings& settings_;
  WorkerControl& control_;
  EngineObserver& observer_;
  std::thread thread_;
};

}  // namespace qelwmcpy
