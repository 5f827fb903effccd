// qelwqexe.cpp - the folder's application.
#include "qelwqexe.h"

#include <climits>
#include <cstring>

#include "qeldf.h"
#include "qelsysproc.h"
#include "qelwl.h"

namespace qelwq {

namespace {

// Runs a folder's application for one document. The parameter text is split into words, the
// placeholders are filled in word by word, and the words go to the process starter as a list. What
// follows depends on the folder record: return at once, or wait and turn the way the child ended
// into a return code. Calls share no state, so they may run side by side.
constexpr const char* kModule = "qelwqstr";
constexpr const char* kSig = "extEXECall(QelwqSCBStoreDoc*,char*,char*)";

// A quote switches grouping on or off and may stand inside a word, so a"b c"d is the single word
// ab cd. A quote that is not closed groups everything up to the end of the text.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // The quote alone opens a word; without this "" would give no argument at all.
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // The last word has no separator after it and is added here.
  if (inWord) words.push_back(word);
  return words;
}

// One pass from left to right; inserted values are not scanned again, so a path that contains %C
// keeps it. %%F gives %F, because the pair is used up before the F is reached.
std::string substitute(const std::string& word, const std::string& path,
                       const std::string& comment) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    if (i + 1 == word.size()) break;  // a single '%' at the very end: nothing
    const char next = word[++i];
    if (next == 'F' || next == 'f') {
      out += path;
    } else if (next == 'C' || next == 'c') {
      out += comment;
    } else if (next == '%') {
      out += '%';
    } else {
      out += '%';
      out += next;
    }
  }
  return out;
}

// The command line as an operator reads it in the trace: each word in double quotes.
std::string shown(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "\"" + program + "\"";
  for (const std::string& a : args) line += " \"" + a + "\"";
  return line;
}

}  // namespace

std::vector<std::string> buildCommandLine(const QelwqFolderInfo& folder, const std::string& path,
                                          const std::string& comment) {
  std::vector<std::string> args;
  for (const std::string& w : splitWords(folder.EXEParam)) args.push_back(substitute(w, path, comment));
  return args;
}

int extEXECall(const QelwqFolderInfo& folder, const std::string& path,
               const std::string& comment) {
  // A C text, as the application receives it: up to the first NUL.
  const std::string text(comment.c_str());
  qelsys::ProcessSpec spec{folder.EXEName, buildCommandLine(folder, path, text), folder.EXEWorkDir};
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "%s",
              shown(spec.program, spec.args).c_str());
  pid_t pid = -1;
  const int err = qelsys::startProcess(spec, &pid);
  if (err != 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "Create child process failed");
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "%s", std::strerror(err));
    return QELDF_RC_APP_START;
  }
  if (folder.EXEWait == 0) {
    qelsys::reapLater(pid);
    return QELDF_RC_OK;
  }
  // The product is formed in 64 bits because large second counts do not fit an int: 300 gives
  // 300000 ms, while 2147484 would exceed INT_MAX and is capped there. 0 becomes -1, the wait
  // without limit.
  const long long ms = static_cast<long long>(folder.EXETimeout) * 1000;
  const int timeout = folder.EXETimeout == 0 ? -1 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  int status = 0;
  switch (qelsys::waitProcess(pid, timeout, &status)) {
    case qelsys::WaitResult::Exited:
      if (folder.EXECheckRC != 0 && status != 0) {
        QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "Child process failed");
        QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "exit code %d", status);
        return QELDF_RC_APP_EXIT;
      }
      return QELDF_RC_OK;
    case qelsys::WaitResult::Signalled:
      // An end by a signal is a failed end, never a good exit code.
      if (folder.EXECheckRC != 0) {
        QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "Child process failed");
        QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "ended by signal %d", status);
        return QELDF_RC_APP_EXIT;
      }
      return QELDF_RC_OK;
    case qelsys::WaitResult::TimedOut:
    // A wait that failed is treated like a time-out: there is no exit status to check, so
    // EXECheckRC plays no part.
    case qelsys::WaitResult::Failed:
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "Child process timeout");
      return QELDF_RC_OK;
  }
  return QELDF_RC_OK;
}

}  // namespace qelwq
