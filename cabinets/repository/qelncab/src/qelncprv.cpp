// qelncprv.cpp - the release cabinet's logon provider: dialog 101.
#include "qelnclgn.h"
#include "qelncui.h"

namespace qelnc {

int defaultLogonProvider(QelncOptions* settings, intptr_t owner) {
  return runLogonDialog(settings, owner);
}

}  // namespace qelnc
