// qelwuapp.h - the monitoring utility's application state without windows: the options and
// state bits, the server state the windows ask for, the texts of client result codes, the
// state controls of the main window and the rows of its result list and their CSV form.
//
// Threads: an App is used by the window thread; the worker it drives has its own thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qelreg.h"
#include "qelwudef.h"
#include "qelwuopt.h"
#include "qelwuwrk.h"

namespace qelwu {

inline constexpr const char* kInstanceEvent = "TORVANE_VARNOK_MONITOR_UTILITY_STARTTED";

enum StateBits : uint32_t { kConfigured = 0x1, kLocal = 0x10, kAnswering = 0x100 };

// "%s:%d(%d)" of (the code's text, code, detail). False only for -99.
bool errorMessageOf(int code, int detail, std::string* out);

class App {
 public:
  App(qelreg::Registry& reg, Worker& worker) : reg_(reg), worker_(worker) {}

  // Reads the options; sets or clears kConfigured. True when all were read.
  bool loadOptions();
  // Writes the options; false (and traced) when the registry refused any write.
  bool saveOptions();
  const Options& options() const { return opt_; }
  uint32_t state() const { return state_; }

  // The server record the options describe, as posted to the worker.
  ServerInfo configuredServer() const;
  // The set-up was confirmed: takes the options, sets kConfigured, saves them and renews the
  // worker's server (the reply goes to sink). False when saving failed.
  bool applySetup(const Options& opt, Sink* sink);

  // The state bits under mask, refreshed: with kAnswering (and configured) the capability is
  // asked on a copy of the worker's record, without holding its lock, and the record updated.
  uint32_t getServerState(uint32_t mask);

 private:
  qelreg::Registry& reg_;
  Worker& worker_;
  Options opt_;
  uint32_t state_ = 0;
};

// What the set-up dialog was given. picked: a server chosen by the search, addressed by its
// SLMID with an empty host name.
struct SetupInput {
  bool local = true;
  std::string hostText;
  bool picked = false;
  SLMID pickedId{};
  std::string intervalText;
};
enum SetupCheck { kSetupOk = 0, kSetupNoHost = 61272, kSetupBadInterval = 1 };
// Checks the set-up and fills *out from old and the input: local empties the host name; remote
// and not picked takes the host name (empty: kSetupNoHost); the interval is a decimal number
// 60..3600 (else kSetupBadInterval).
int checkSetup(const SetupInput& in, const Options& old, Options* out);

// What the main window shows for a state (the state-controls table).
struct StateControls {
  bool monitorEnabled = false;
  std::string monitorCaption;  // the button's caption ("Start", "Reconnect")
  std::string captionText;     // the server's description beside it
  bool resultsShown = false;   // the result list and the retry button
  bool retryMenu = false;      // the retry submenu
  bool logItems = false;       // save and clear log
  bool checkBoxes = false;     // the error list's rows get check boxes
};
StateControls stateControls(uint32_t state, const ServerInfo& server);

// One row of the result list: time, document number, contents, destination, source, source
// folder.
using ResultRow = std::array<std::string, 6>;
ResultRow resultRow(const WorkResult& r);
// The row as one CSV line with every column, a field quoted only when it holds a comma, a
// quote or a line break (its quotes doubled); ends with "\r\n".
std::string csvLine(const ResultRow& row);
// Writes the rows to path, creating or emptying it; false when it cannot be written whole.
bool saveCsv(const std::string& path, const std::vector<ResultRow>& rows);

// The error list's rows, sorted by the time of their date (newest first unless oldestFirst).
void sortByDate(std::vector<DocInfo>* rows, bool oldestFirst);

}  // namespace qelwu
