// qelwjtxt.h - the state machine's string table (qelwjtxt.cpp). Constant; safe from any thread.
#pragma once

#include "qelres.h"

#ifndef QELWJ_TESTAPI
#define QELWJ_TESTAPI __attribute__((visibility("default")))
#endif

QELWJ_TESTAPI const qelres::Table& qelwjStrings();
