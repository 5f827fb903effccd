// qelnqxlgn.cpp - the logon model and the provider plumbing.
#include "qelnqxlgn.h"

#include "qelnqxcon.h"
#include "qelnqxerr.h"
#include "qelsysthread.h"

namespace qelnqx {

namespace {
// Carries a logon from the settings to the connector and back, and chooses who asks the operator.
// LogonModel starts from the last user, server and password, and submit writes them back once
// connected; runLogon calls the provider kept under g_mu.
qelsys::Mutex g_mu;
LogonProvider g_provider QEL_GUARDED_BY(g_mu);
}  // namespace

LogonModel::LogonModel(const QelncOptions& settings) {
  setUser(settings.LastUser);
  password_ = settings.Password;
  if (password_.text().size() > kPasswordMax) setPassword(password_.text());
  int32_t code = 0;
  if (QX_listServers(&servers_, &code) != 0) servers_.clear();
  // The loop ends at the first match; without one, selected_ is still -1 and the first server is
  // taken below.
  for (size_t i = 0; i < servers_.size() && selected_ < 0; ++i) {
    if (servers_[i] == settings.LastServer) selected_ = static_cast<int>(i);
  }
  if (selected_ < 0 && !servers_.empty()) selected_ = 0;
}

int LogonModel::focusField() const {
  if (user_.empty()) return 1;
  if (password_.empty()) return 2;
  return 0;
}

bool LogonModel::okEnabled() const {
  return selected_ >= 0 && static_cast<size_t>(selected_) < servers_.size() &&
         !servers_[static_cast<size_t>(selected_)].empty() && !user_.empty() &&
         !password_.empty();
}

LogonModel::Outcome LogonModel::submit(QelncOptions* settings, std::string* text) {
  text->clear();
  if (!okEnabled()) return Outcome::Refused;
  const std::string server = servers_[static_cast<size_t>(selected_)].substr(0, kServerMax);
  int32_t code = 0;
  const int32_t rc = QX_connect(server, user_, password_.text(), &code);
  const bool warning = rc == 2 || rc == 6;
  if (rc != 0 && !(warning && QX_isConnected())) {
    *text = repositoryErrorText(rc, code);
    return Outcome::Refused;
  }
  // Reached only with a connection, so a refused logon leaves the settings as they were. The
  // server is stored as cut for the connect.
  settings->LastServer = server;
  settings->LastUser = user_;
  settings->Password = password_;
  if (!warning) return Outcome::LoggedOn;
  *text = repositoryErrorText(rc, code);
  return Outcome::Warning;
}

int runLogon(QelncOptions* settings, intptr_t owner) {
  LogonProvider provider;
  {
    // The provider is copied under the lock and called after its release, so a logon waiting for
    // the operator does not block setLogonProvider.
    qelsys::MutexLock lock(g_mu);
    provider = g_provider;
  }
  return provider ? provider(settings, owner) : defaultLogonProvider(settings, owner);
}

void setLogonProvider(LogonProvider provider) {
  qelsys::MutexLock lock(g_mu);
  g_provider = std::move(provider);
}

}  // namespace qelnqx
