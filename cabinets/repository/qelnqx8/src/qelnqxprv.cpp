// qelnqxprv.cpp - the release cabinet's logon provider: dialog 101.
#include "qelnqxlgn.h"
#include "qelnqxui.h"

namespace qelnqx {

int defaultLogonProvider(QelncOptions* settings, intptr_t owner) {
  return runLogonDialog(settings, owner);
}

}  // namespace qelnqx
