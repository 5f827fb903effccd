// qelwmcpyobs.cpp - the observer of a program without windows.
#include "qelwmcpyobs.h"

#include "qelwmcpytrc.h"

namespace qelwmcpy {

void TraceObserver::SetStatus(const std::string& text) { traceLine(text); }

void TraceObserver::RequestDefinition() { traceLine("No transfer definition to run."); }

}  // namespace qelwmcpy
