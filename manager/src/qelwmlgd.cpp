// qelwmlgd.cpp - the log and trace dialogs' model.
#include "qelwmlgd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "qelwl.h"

namespace {

// Checks the file names given in the dialogs, stores them in the options record and passes the log
// path to the logging library. An accept function tests the length, then opens the file, and only
// then copies; put() itself checks no bounds and relies on that length test and the static_assert
// beside it.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

}  // namespace

bool qelwmCanWriteFile(const std::string& path) {
  if (path.empty()) return false;
  // Without O_TRUNC an existing file keeps its contents.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int qelwmAcceptLogPath(const std::string& name, QelwmOptions* options) {
  static_assert(sizeof options->logPath > kQelwmLogPathBytes);
  // The length is tested before the open, so an overlong name creates no file.
  if (name.empty() || name.size() > kQelwmLogPathBytes || !qelwmCanWriteFile(name))
    return QELWM_TXT_BAD_LOG_FILE;
  put(options->logPath, name);
  return 0;
}

int qelwmAcceptTracePath(const std::string& name, int level, QelwmOptions* options) {
  static_assert(sizeof options->tracePath > kQelwmLogPathBytes);
  if (name.empty() || name.size() > kQelwmLogPathBytes || !qelwmCanWriteFile(name))
    return QELWM_TXT_BAD_TRACE_FILE;
  put(options->tracePath, name);
  // A level outside 1 to 4, such as 0 or 7, is stored as 4. The field is thus never 0 after a
  // successful OK, and qelwmTracePathEditable() then returns false.
  options->traceDialogLevel = static_cast<uint16_t>(level >= 1 && level <= 4 ? level : 4);
  return 0;
}

int qelwmTraceDialogLevel(const QelwmOptions& options) {
  const int level = options.traceDialogLevel;
  return level >= 1 && level <= 4 ? level : 4;
}

bool qelwmTracePathEditable(const QelwmOptions& options) { return options.traceDialogLevel == 0; }

QelwmLogCalls QelwmLogCalls::real() {
  QelwmLogCalls c;
  c.setPath = [](const char* p) { return qelwlSetLogPath(p); };
  c.setSwitch = [](int on) { return qelwlSetLogSwitch(on); };
  return c;
}

void qelwmLogOnWith(const QelwmOptions& options, const QelwmLogCalls& calls) {
  calls.setPath(options.logPath);
  calls.setSwitch(1);
}

void qelwmLogOffWith(const QelwmLogCalls& calls) { calls.setSwitch(0); }
