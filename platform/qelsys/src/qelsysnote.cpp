// qelsysnote.cpp - a message to a user through the notifier program.
#include "qelsysnote.h"

#include <cstdlib>

#include "qelsysproc.h"

#ifndef QELSYS_NOTIFIER
// Runs a notifier program with the user and the message as its two arguments and maps its end to a
// result. QEL_NOTIFIER, when not empty, overrides this name.
#define QELSYS_NOTIFIER "qelsysnotify"
#endif

namespace qelsys {

std::string notifierProgram() {
  const char* env = std::getenv("QEL_NOTIFIER");
  return env != nullptr && env[0] != '\0' ? env : QELSYS_NOTIFIER;
}

NotifyResult notifyUser(const std::string& name, const std::string& message, int timeoutMs) {
  ProcessSpec spec{notifierProgram(), {name, message}, {}};
  pid_t pid = -1;
  if (startProcess(spec, &pid) != 0) return NotifyResult::NotStarted;
  int status = 0;
  switch (waitProcess(pid, timeoutMs, &status)) {
    case WaitResult::Exited:
      return status == 0 ? NotifyResult::Sent : NotifyResult::Failed;
    // The child is not killed and may still deliver the message; waitProcess leaves it to
    // reapLater.
    case WaitResult::TimedOut:
      return NotifyResult::TimedOut;
    default:
      return NotifyResult::Failed;
  }
}

}  // namespace qelsys
