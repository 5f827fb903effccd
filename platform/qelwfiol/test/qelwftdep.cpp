// qelwftdep.cpp - a library that a test cabinet depends on and that happens to define one of the
// cabinet names: the cabinet list must not take it for the cabinet's own export.
#include "qeldf.h"

extern "C" QELDF_EXPORT char* qelDfGetErrorMsg(int, char* buf, int) { return buf; }
