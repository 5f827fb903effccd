// qelwmcpytxt.h - the transfer utility's string table, in English and Japanese with the same ids
// (platform/qelres). Safe from any thread.
#pragma once

#include "qelres.h"

extern const qelres::Table kQelwmcpyStrings;
