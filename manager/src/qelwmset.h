// qelwmset.h - the settings export and import: every cabinet of the cabinet list, in the list's
// order, writes its folder definitions into one settings file (qelDfSaveConfig) or reads them
// back (qelDfLoadConfig); the document manager owns only the file, the order and the summary.
// A cabinet joins by being registered: nothing here knows any cabinet.
//
// Threads: the GUI thread, while the functional unit is stopped.
#pragma once

#include <string>
#include <vector>

#include "qelwfiol.h"

// Texts of the summaries and messages.
enum : int {
  QELWM_TXT_SAVE_FAILED = 341,      // the settings file could not be written (disk full)
  QELWM_TXT_ERROR_CAPTION = 346,
  QELWM_TXT_SETTINGS_FILTER = 450,
  QELWM_TXT_SAVE_CAPTION = 460,
  QELWM_TXT_SAVED = 461,
  QELWM_TXT_NOTHING_SAVED = 462,
  QELWM_TXT_LOAD_CAPTION = 463,
  QELWM_TXT_LOADED = 464,
  QELWM_TXT_NOTHING_LOADED = 465,
  QELWM_TXT_SAVED_LINE = 466,       // "\n%s : %d ..." a cabinet and its count
  QELWM_TXT_LOADED_LINE = 467,
  QELWM_TXT_FAILED_LINE = 7010,     // "\n%s : ... (%d)" a cabinet that failed, with its code
  QELWM_TXT_NOT_LOADED_HEAD = 7011  // the heading before the cabinets that failed to load
};

// What a run ends with: the message box to show (caption, text, warning or information).
struct QelwmSettingsResult {
  int result = 1;          // qelwmSaveSettings: 1, or 0 after a failure; the load always 1
  int captionId = 0;
  bool warning = false;
  std::string text;
  int total = 0;           // folder definitions written or read
  std::vector<std::string> failed;  // titles of the cabinets whose call failed
};

// Save into path (chosen by the operator): the file is created empty (replacing one that is
// there), then each cabinet not marked skipEntry that has qelDfSaveConfig adds its sections. A
// file that cannot be created, or a cabinet that fails, gives text 341 (the file keeps what the
// earlier cabinets wrote, and the text names the cabinet); a run that wrote no definition
// removes the file and gives 462; otherwise the summary 461 with one line per cabinet.
QelwmSettingsResult qelwmSaveSettingsTo(QelwfFioList& list, const std::string& path);

// Load from path: each cabinet not marked skipEntry that has qelDfLoadConfig reads its
// sections. The summary lists the cabinets that loaded, each with its count, and after them
// the cabinets whose call failed; a cabinet that failed is never counted as loaded. When no
// cabinet loaded a definition: 465 (still naming the failed ones).
QelwmSettingsResult qelwmLoadSettingsFrom(QelwfFioList& list, const std::string& path);

// Text 450 as a file dialog's filter ("Settings files (*.ini *.txt);;All files (*)").
std::string qelwmSettingsFilter();
