// qelwmopt.h - the document manager's options record, QelwmOptions: the functional unit's
// parameters and the objects the document manager owns for the whole run. It is the one record
// the document manager shares with the session state machine: qelwjInit receives its address at
// every start of the functional unit, and the state machine reads the time-outs, the
// credentials and the two lists through it until qelwjTerm.
//
// The record lives in memory only and holds native pointers, so its fields keep their order and
// names but the record has the natural 64-bit layout (not the 1668 bytes of a 32-bit build).
// Texts are zero-terminated UTF-8 in fixed arrays.
//
// Threads: the document manager's GUI thread writes the record; session threads read UserID,
// Password, DataTransferTimeOut, IdleTimeMax, fioList and folderList while the functional unit
// runs, without a lock, which is sound because nothing writes those fields then (the commands
// that change them are disabled while the unit runs).
#pragma once

#include <cstddef>
#include <cstdint>

class QelwfFioList;
class QelwfFolderList;
struct QelwEndpointList;

struct QelwmOptions {
  char FUName[64];               // the unit's name, at most 63 bytes; default "Varnok"
  char PhysicalLocation[256];    // default "Physical Location"
  char ContactPerson[256];       // default "Contact Person"
  char UserID[256];              // sent when a child session opens another unit; default "userid"
  char Password[256];            // sent with UserID; default from the set-up's defaults file
  uint32_t PreferedFUHandle;     // hFU asked for when the unit is published; default 1
  int32_t AutoStart;             // start the unit when the program starts; default 0
  int32_t StartDTU;              // start the transfer utility when the program starts; default 0
  int32_t TraceLevel;            // its low 16 bits go to qelwlSetTraceLevel; default 3
  uint32_t DataTransferTimeOut;  // seconds of a data phase; 0 = no timer; default 300
  uint32_t IdleTimeMax;          // seconds a session waits for a command; 0 = no timer; default 600
  QelwfFioList* fioList;         // the cabinet list
  QelwfFolderList* folderList;   // the folder list
  void* mainWindow;              // the main window, owner of every dialog
  int32_t registryUsable;        // 1 when the document manager's key could be opened or created
  int32_t running;               // 1 from a successful start of the unit until it is stopped
  QelwEndpointList* endpointList;  // handed, unread, to qelwuInitFU
  uint8_t* fudrBuffer;           // the encoded functional-unit description record, owned here
  uint32_t fudrLength;           // its length in bytes; passed on as 16 bits
  char logPath[261];             // operation-log file
  char tracePath[261];           // trace file name of the trace dialog
  uint16_t traceDialogLevel;     // trace level chosen in the trace dialog
};

// The fields before the first pointer keep the offsets of the original record.
static_assert(offsetof(QelwmOptions, PhysicalLocation) == 64, "PhysicalLocation");
static_assert(offsetof(QelwmOptions, ContactPerson) == 320, "ContactPerson");
static_assert(offsetof(QelwmOptions, UserID) == 576, "UserID");
static_assert(offsetof(QelwmOptions, Password) == 832, "Password");
static_assert(offsetof(QelwmOptions, PreferedFUHandle) == 1088, "PreferedFUHandle");
static_assert(offsetof(QelwmOptions, DataTransferTimeOut) == 1104, "DataTransferTimeOut");
static_assert(offsetof(QelwmOptions, IdleTimeMax) == 1108, "IdleTimeMax");
static_assert(offsetof(QelwmOptions, fioList) == 1112, "fioList");
