// qelwmcpytxt.h - the transfer utility's string table, in English and Japanese with the same ids
// (platform/qelres). Safe from any thread.
#pragma once

#include "qelres.h"

extern const qelres::Table kQelwmcpyStrings;

// Menu item texts are kept at kMenuText + the command's id; the row with the command's own id
// is its status-bar prompt.
inline constexpr int kMenuText = 100000;
