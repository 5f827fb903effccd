// qelnqxprvf.cpp - the logon provider of the cabinet's test build (built only in the test tree,
// never installed): it answers the logon from the fixture file named by QELNQX_LOGON_FIXTURE,
// lines "server=", "user=", "password=" and optionally "fault=<call> <nth> <code>", which sets
// the repository's fault hook in the process of the document manager the test starts. Without
// the file the logon is cancelled, as the release cabinet's is where nobody can answer.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qeldf.h"
#include "qelnqxcon.h"
#include "qelnqxlgn.h"
#include "qelrepo.h"

namespace qelnqx {

int defaultLogonProvider(QelncOptions* settings, intptr_t) {
  const char* path = std::getenv("QELNQX_LOGON_FIXTURE");
  if (path == nullptr) return QELDF_RC_LOGON_CANCELLED;
  std::ifstream in(path);
  std::string line, server, user, fault;
  QelncSecret password;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "server") server = value;
    if (key == "user") user = value;
    if (key == "password") password.assign(value);
    if (key == "fault") fault = value;
  }
  int32_t code = 0;
  const int32_t rc = QX_connect(server, user, password.text(), &code);
  if (rc != 0 && !((rc == 2 || rc == 6) && QX_isConnected())) return QELDF_RC_LOGON_CANCELLED;
  settings->LastServer = server;
  settings->LastUser = user;
  settings->Password = password;
  if (!fault.empty()) {
    std::istringstream f(fault);
    qelrepo::Fault hook;
    f >> hook.op >> hook.nth >> hook.code;
    hook.detail = "refused by the test";
    qelrepo::setFault(hook);
  }
  return QELDF_RC_OK;
}

}  // namespace qelnqx
