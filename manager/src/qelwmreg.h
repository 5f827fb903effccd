// qelwmreg.h - the document manager's values in the registry: the options record loaded with
// its defaults and saved in one transaction, and the main window's rectangle FrameRect.
//
// Every value lives under kQelwmKey. A value is used only when it has the type of its field and
// fits it; anything else gives the field's default. The time-outs are kept within 0 to 3600
// seconds (the range the option sheet offers; a larger value gives the default). Password is
// stored protected (platform/qelsys qelsyssec.h, with the key beside the registry file); a plain
// value found there is still taken as it stands; a protected value that cannot be decrypted is
// never used: the field stays empty (no password is sent) and the load reports why.
//
// Threads: the GUI thread, while the functional unit is stopped (the state machine reads the
// record without a lock while it runs).
#pragma once

#include <cstdint>
#include <string>

#include "qelreg.h"
#include "qelwmopt.h"

inline constexpr const char* kQelwmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";

struct QelwmLoadReport {
  std::string passwordProblem;  // why Password could not be used, or "" (never the value itself)
};

// Opens or creates the key and fills the record's stored fields (FUName ... TraceLevel) from it,
// each with its default when the value is missing, of the wrong type or too long. Returns 1 when
// the key could be opened or created, 0 otherwise (then nothing is read and the fields keep
// what they held; a new record holds zeros). report may be null.
int qelwmLoadOptions(QelwmOptions* options, qelreg::Registry& reg, QelwmLoadReport* report);

// Writes FUName, PhysicalLocation, ContactPerson, PreferedFUHandle, UserID, Password
// (protected), DataTransferTimeOut, IdleTimeMax, AutoStart and StartDTU in one transaction:
// 1 when all were written, 0 when any write, the protection or the commit failed (then the
// registry keeps every value it held). TraceLevel is never written.
int qelwmSaveOptions(const QelwmOptions* options, qelreg::Registry& reg);

// FrameRect: four signed 32-bit numbers, (x, y) of one corner, then of the opposite corner.
struct QelwmFrameRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// 1 when FrameRect was read (16 bytes of REG_BINARY, a rectangle with right > left and
// bottom > top), 0 otherwise (*rect unchanged).
int qelwmLoadFrameRect(qelreg::Registry& reg, QelwmFrameRect* rect);
// 1 when FrameRect was written.
int qelwmSaveFrameRect(qelreg::Registry& reg, const QelwmFrameRect& rect);
