// qelwqcab.h - the file cabinet's process-wide state: its frame (mutex, life, data handles)
// and its settings record. Created when the library is loaded, gone when it is unloaded.
//
// options is guarded by the frame's mutex: read it through optionsCopy(), change it under a
// qelsys::MutexLock on frame.mutex().
#pragma once

#include "qelwqfrm.h"
#include "qelwqopt.h"

struct QelwqCabinet {
  QelwqFrame frame;
  QelwqOptions options QEL_GUARDED_BY(frame.mutex());

  QelwqOptions optionsCopy() {
    qelsys::MutexLock lock(frame.mutex());
    return options;
  }
};

// The one state of this library.
QelwqCabinet& qelwqCabinet();
