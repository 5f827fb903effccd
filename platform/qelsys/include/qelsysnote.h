// qelsysnote.h - a short message to a user by name, the system's stand-in for a network
// message: a notifier program is run without a shell with the name and the message as its two
// arguments, and waited for.
//
// The notifier is the program named by the environment variable QEL_NOTIFIER when it is set and
// not empty (tests name their own), else the installed qelsysnotify, which writes the message to
// the terminals where that user is logged in. Safe from any thread.
#pragma once

#include <string>

namespace qelsys {

// The notifier that notifyUser runs.
std::string notifierProgram();

enum class NotifyResult {
  Sent,       // the notifier ended with exit code 0
  NotStarted, // the notifier could not be started
  Failed,     // it ended with another code or by a signal
  TimedOut,   // it ran longer than timeoutMs; it is left running and reaped when it ends
};

// Runs the notifier with (name, message) and waits up to timeoutMs for it.
NotifyResult notifyUser(const std::string& name, const std::string& message, int timeoutMs);

}  // namespace qelsys
