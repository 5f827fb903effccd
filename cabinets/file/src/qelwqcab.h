// qelwqcab.h - the file cabinet's process-wide state: its frame (mutex, life, data handles)
// and its settings record. Created when the library is loaded, gone when it is unloaded.
//
// options is guarded by frame's mutex: read it through optionsCopy(), change it under
// frame.lock().
#pragma once

#include "qelwqfrm.h"
#include "qelwqopt.h"

struct QelwqCabinet {
  QelwqFrame frame;
  QelwqOptions options;  // guarded by frame.lock()

  QelwqOptions optionsCopy() {
    auto lock = frame.lock();
    return options;
  }
};

// The one state of this library.
QelwqCabinet& qelwqCabinet();
