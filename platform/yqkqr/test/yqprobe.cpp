// yqprobe.cpp - a plug-in built as a cabinet is: it links both client interfaces and exports one
// C function that uses them and catches the connector's exception inside. The visibility test
// checks that nothing else of them is exported.
#include "klv.h"
#include "yqkqr.h"

extern "C" __attribute__((visibility("default"))) int yqProbe() {
  try {
    YqDatastoreKQR ds;
    ds.createObject("x", kYqDocument);  // not connected: throws
    return 0;
  } catch (const YqException& e) {
    klv::KlvSession s = 0;
    klv::klvLogon("", "", "", &s);
    return static_cast<int>(e.errorId());
  }
}
