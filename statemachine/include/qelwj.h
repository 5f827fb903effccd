// qelwj.h - the session state machine: the three exports the document manager uses.
//
// qelwjInit opens the cabinets of the options record's cabinet list and loads the export
// handles; the session layer then calls qelwjSessionProc for every event of every session, on
// that session's thread (the document manager hands its address to qelwuInitFU and never calls
// it itself); qelwjTerm closes the cabinets again.
//
// Threads: qelwjInit and qelwjTerm run on the document manager's GUI thread while no session
// runs. qelwjSessionProc is called on the session threads, one call at a time per instance and
// any number of instances at once.
//
// No call throws; a memory shortage is reported as 105.
#pragma once

#include <cstdint>

#include "qelwmopt.h"
#include "qelwu.h"

#define QELWJ_API __attribute__((visibility("default")))

extern "C" {

// Keeps options (which must outlive qelwjTerm), loads the export handles from the registry and
// calls qelDfInitFIO of every cabinet that is not skipped. Returns
//   0    the cabinets are open (a cabinet other than FioId 1 may have failed: it stays unusable
//        for this run);
//   -1   the system cabinet (FioId 1) failed to open; the cabinets before it stay open, so the
//        caller calls qelwjTerm;
//   87   options, or its cabinet list, is null;
//   105  memory ran out before any cabinet was opened.
QELWJ_API int qelwjInit(QelwmOptions* options);

// Calls qelDfTermFIO of every cabinet that qelwjInit opened and drops the export-handle table
// (the registry keys stay). Harmless when nothing is open.
QELWJ_API void qelwjTerm(void);

// The session procedure (QelwSessionProc of qelwu.h). Returns 1 when the session's control block
// was released (or none could be found or attached), else 0; the session layer does not act on
// the result.
QELWJ_API int qelwjSessionProc(QelwHInst instance, int event, uint8_t* message, uint16_t length,
                               int argument);

}  // extern "C"
