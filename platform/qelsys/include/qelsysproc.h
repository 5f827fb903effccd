// qelsysproc.h - starting programs without a shell, waiting for them with a time-out, and
// reaping children nobody waits for; and running work detached from the caller.
//
// Safe from any thread. A started child inherits no descriptor of this process: its standard
// input, output and error are /dev/null and every other descriptor is closed before the program
// runs. It gets the caller's environment.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qelsys {

// argv[0] is the program (a path: no search in PATH), args follow it one to one: nothing is
// split, quoted or interpreted by a shell. workDir empty: the caller's working directory.
struct ProcessSpec {
  std::string program;
  std::vector<std::string> args;
  std::string workDir;
};

// Starts the program. 0 with *pid set, or the errno value of the failure (the program or the
// working directory missing, not executable, out of processes); nothing is left running then.
int startProcess(const ProcessSpec& spec, pid_t* pid);

enum class WaitResult {
  Exited,     // *status is the exit code
  Signalled,  // *status is the signal that ended it
  TimedOut,   // still running after the time-out; it has been handed to reapLater
  Failed,     // the wait failed (not a child of this process); nothing more is done
};

// Waits for the child to end, at most timeoutMs milliseconds (below 0: without limit). A child
// that is still running at the time-out is left running and reaped when it ends.
WaitResult waitProcess(pid_t pid, int timeoutMs, int* status);

// The child is reaped when it ends, by a detached thread, so it never stays a zombie.
void reapLater(pid_t pid);

// Runs fn on a detached thread. The code of the loaded object that holds this library (a
// cabinet plug-in) is kept loaded from then on, so a detached thread never runs in unloaded
// code. false when no thread could be started (fn is not run).
bool runDetached(std::function<void()> fn);

}  // namespace qelsys
