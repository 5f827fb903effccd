// qelwlpath.h - where the trace file lives.
#pragma once

#include <string>

namespace qelwl {

// QEL_TRACE_FILE when set and not empty, else configured when not empty, else the default
// $XDG_STATE_HOME/quarrix-varnok/trace.log (XDG_STATE_HOME only when absolute), else
// $HOME/.local/state/quarrix-varnok/trace.log; the default's directories are created (0700).
// "" when there is no usable path.
std::string traceFilePath(const std::string& configured);

// The log file: the configured path as it is.
std::string logFilePath(const std::string& configured);

}  // namespace qelwl
