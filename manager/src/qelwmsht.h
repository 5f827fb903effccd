// qelwmsht.h - the option sheet's model: the functional unit's page and the start page as the
// texts and ticks their controls hold, loaded from the options record, checked and written back
// when the sheet ends with OK. Only the pages the operator opened are written back, so Cancel,
// or a page never opened, leaves the record as it was. The registration page works on the
// cabinet list directly (qelwmfio.h).
//
// Threads: the GUI thread, while the functional unit is stopped.
#pragma once

#include <cstddef>
#include <string>

#include "qelwmopt.h"

// Longest texts of the page, in bytes (a text is never cut inside a UTF-8 character).
inline constexpr size_t kQelwmFUNameBytes = 63;
inline constexpr size_t kQelwmTextBytes = 255;
// The time-outs the page accepts, in seconds.
inline constexpr unsigned kQelwmMaxTimeOut = 3600;

// Texts of the page's messages.
enum : int {
  QELWM_TXT_DATA_TIMEOUT_RANGE = 338,  // data transfer time-out outside 0 to 3600
  QELWM_TXT_IDLE_TIMEOUT_RANGE = 7001  // client time-out outside 0 to 3600
};

// Page 2000: the texts of its edits (shown or hidden alike).
struct QelwmParamPage {
  std::string FUName;
  std::string PhysicalLocation;
  std::string ContactPerson;
  std::string UserID;
  std::string Password;
  std::string PreferedFUHandle;
  std::string DataTransferTimeOut;
  std::string IdleTimeMax;
};

// Page 2001: its two check boxes.
struct QelwmStartPage {
  bool AutoStart = false;
  bool StartDTU = false;
};

class QelwmOptionSheet {
 public:
  enum Page { kParam = 0, kStart = 1, kRegistration = 2 };

  // Fills both pages from the record; options must outlive the sheet.
  explicit QelwmOptionSheet(QelwmOptions* options);

  QelwmParamPage param;
  QelwmStartPage start;

  // The operator opened this page (the first page is open from the start).
  void opened(Page page);

  // OK: checks the opened pages; when all are sound, writes them into the record and returns 0.
  // Otherwise returns the text id of the message, sets *page to the page to show and changes
  // nothing. A time-out is sound when it is a decimal number from 0 to 3600.
  int apply(Page* page);

 private:
  QelwmOptions* options_;
  bool paramOpened_ = true;
  bool startOpened_ = false;
};

// A time-out's text as the page reads it: true with *seconds for a decimal number from 0 to
// 3600 (blanks around it allowed), false otherwise.
bool qelwmReadTimeOut(const std::string& text, unsigned* seconds);
