// qelwmcpywrk.cpp - the transfer worker loop.
#include "qelwmcpywrk.h"

#include <chrono>

#include "qelwmcpyrc.h"
#include "qelwmcpytrc.h"

namespace qelwmcpy {

// Runs transfer passes on one thread, steered by the flags in control_: stop ends the loop and
// running permits passes. CopyProcessThreadProc reports its state through the observer and leaves
// idle false through the wait between passes as well.
Worker::Worker(Engine& engine, Settings& settings, WorkerControl& control,
               EngineObserver& observer)
    : engine_(engine), settings_(settings), control_(control), observer_(observer) {}

Worker::~Worker() { stopAndJoin(); }

void Worker::start() {
  thread_ = std::thread([this] { CopyProcessThreadProc(); });
}

void Worker::stopAndJoin() {
  // Must come before the join, or the loop would not end. The joinable test lets the destructor
  // call this again after an explicit stop.
  control_.stop = true;
  if (thread_.joinable()) thread_.join();
}

bool Worker::sleepMs(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!control_.stop) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    // Steps of at most 50 ms bound how long a stop goes unnoticed.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - now, std::chrono::milliseconds(50)));
  }
  return false;
}

int Worker::CopyProcessThreadProc() {
  traceLine("CopyProcessThreadProc() begin.");
  ++control_.threadCount;
  sleepMs(1000);
  while (!control_.stop) {
    if (control_.running) {
      control_.idle = false;
      if (settings_.transfers().empty()) {
        observer_.RequestDefinition();
        control_.running = false;
        observer_.SetStatus(engineText(61205));
      } else if (engine_.qelwcProcessCopyDocument() == 1) {
        traceLine("qelwcProcessCopyDocument() abandoned the pass.");
      } else if (control_.running) {
        observer_.SetStatus(engineText(61206));
        const int interval = settings_.options().Interval;
        // Waiting second by second lets a cleared running flag end a long interval within about a
        // second.
        for (int s = 0; s < interval && !control_.stop; ++s) {
          sleepMs(1000);
          if (!control_.running) {
            observer_.SetStatus(engineText(61205));
            break;
          }
        }
        // Skips the idle mark and the 500 ms sleep below.
        if (control_.running) continue;  // the wait is over: the next pass at once
      } else {
        observer_.SetStatus(engineText(61205));
      }
    }
    control_.idle = true;
    sleepMs(500);
  }
  --control_.threadCount;
  traceLine("CopyProcessThreadProc() end.");
  return 0;
}

}  // namespace qelwmcpy
