// qelncprvf.cpp - the logon provider of the cabinet's test build (built only in the test tree,
// never installed): it answers the logon from the fixture file named by QELNC_LOGON_FIXTURE,
// lines "server=", "user=", "password=" and optionally "fault=<call> <nth> <code>", which sets
// the repository's fault hook in the process of the document manager the test starts. Without
// the file the logon is cancelled, as the release cabinet's is where nobody can answer.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qeldf.h"
#include "qelnclgn.h"
#include "qelncqx.h"
#include "qelrepo.h"

namespace qelnc {

int defaultLogonProvider(QelncOptions* settings, intptr_t) {
  const char* path = std::getenv("QELNC_LOGON_FIXTURE");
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
  int32_t ext = 0;
  const int32_t rc = QX_logon(server, user, password.text(), &ext);
  if (rc != 0 && !(rc >= 3355 && rc <= 3357 && QX_hasSession())) return QELDF_RC_LOGON_CANCELLED;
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

}  // namespace qelnc
