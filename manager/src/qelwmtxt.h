// qelwmtxt.h - the document manager's string table, in English and Japanese with the same ids
// (platform/qelres). Safe from any thread.
#pragma once

#include "qelres.h"

extern const qelres::Table kQelwmStrings;

// The caption of the dialogs' input messages.
enum : int { QELWM_TXT_INPUT_ERROR = 330 };
