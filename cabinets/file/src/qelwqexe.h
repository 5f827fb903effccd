// qelwqexe.h - the application a folder starts for every stored document: its argument words
// built from EXEParam, its start without a shell, the wait, the exit-code check and the time-out.
// Safe from any thread; no lock is held while it waits.
#pragma once

#include <string>
#include <vector>

#include "qelwqlst.h"

namespace qelwq {

// The application's arguments after its name. EXEParam is split into words first (blanks and
// tabs separate them; double quotes group a word and are dropped; "" is an empty word), then in
// each word %F or %f becomes path, %C or %c the comment, %% one '%', a '%' before any other
// character stays with it, and a single '%' at the very end is dropped. Each value therefore
// lies inside exactly one argument, whatever it holds.
std::vector<std::string> buildCommandLine(const QelwqFolderInfo& folder, const std::string& path,
                                          const std::string& comment);

// Starts EXEName with those arguments in EXEWorkDir (empty: the server's working directory),
// the server's environment and no descriptor of the server. 560 when it cannot be started
// ("Create child process failed"). EXEWait 0: 0 at once, the child is reaped when it ends.
// EXEWait set: waits at most EXETimeout seconds (0: without limit); a child still running then
// is traced ("Child process timeout"), left running and reaped when it ends, and the result is
// 0; with EXECheckRC, a nonzero exit code or an end by a signal gives 561 ("Child process
// failed").
int extEXECall(const QelwqFolderInfo& folder, const std::string& path,
               const std::string& comment);

}  // namespace qelwq
