// qelwmlgd.h - the log and trace dialogs' model: the writability test of a file name, the OK
// of both dialogs, and Log On / Log Off, which switch the operation log of the logging library
// to the chosen file. The log path lives in the options record for the run only; it is never
// stored in the registry.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qelwmopt.h"

// Texts of the dialogs' messages (caption 330).
enum : int {
  QELWM_TXT_BAD_LOG_FILE = 334,
  QELWM_TXT_BAD_TRACE_FILE = 335
};

// Longest file name the dialogs take, in bytes.
inline constexpr size_t kQelwmLogPathBytes = 260;

// The writability test: the file is opened for reading and writing as the logging library
// opens its files (created with mode 0600 when missing, never through a symbolic link) and
// closed again. True when the open succeeded; a file that did not exist exists, empty, after.
bool qelwmCanWriteFile(const std::string& path);

// Dialog 3000's OK: 0 when the name (at most 260 bytes) is not empty and passes the test (it is
// then copied into logPath), QELWM_TXT_BAD_LOG_FILE otherwise (logPath unchanged).
int qelwmAcceptLogPath(const std::string& name, QelwmOptions* options);

// Dialog 4000's OK: the same for tracePath (QELWM_TXT_BAD_TRACE_FILE), and the level 1 to 4
// into traceDialogLevel. Nothing reads either field.
int qelwmAcceptTracePath(const std::string& name, int level, QelwmOptions* options);
// Dialog 4000's opening: the level to select (traceDialogLevel, or 4 when it is 0) and whether
// the file name may still be changed (only while no level is set).
int qelwmTraceDialogLevel(const QelwmOptions& options);
bool qelwmTracePathEditable(const QelwmOptions& options);

// The logging library's two calls, replaceable in tests.
struct QelwmLogCalls {
  std::function<int(const char*)> setPath;
  std::function<int(int)> setSwitch;
  static QelwmLogCalls real();
};

// Log On once the dialog ended with OK: the library gets logPath, then the switch is set on.
void qelwmLogOnWith(const QelwmOptions& options, const QelwmLogCalls& calls);
// Log Off: the switch is set off (also without an earlier Log On).
void qelwmLogOffWith(const QelwmLogCalls& calls);
