// qelnclgn.cpp - the logon model and the provider plumbing.
#include "qelnclgn.h"

#include <strings.h>

#include "qeldf.h"
#include "qelncerr.h"
#include "qelncqx.h"
#include "qelsysthread.h"

namespace qelnc {

namespace {
// Prepares a logon from the saved settings, submits it through QX_logon and writes the settings
// back only when a session came of it. Independently of the model, a process-wide provider,
// guarded by this mutex, decides how runLogon asks the user.
qelsys::Mutex g_mu;
LogonProvider g_provider QEL_GUARDED_BY(g_mu);
constexpr size_t kFieldMax = 1024;
}  // namespace

LogonModel::LogonModel(const QelncOptions& settings) : user_(settings.LastUser) {
  password_ = settings.Password;
  int32_t ext = 0;
  if (QX_listServers(&servers_, &ext) != 0) servers_.clear();
  for (size_t i = 0; i < servers_.size() && selected_ < 0; ++i) {
    const std::string& s = servers_[i];
    // A listed name matches when it begins with LastServer, ignoring case: "lib" selects "LIBSRV".
    // An empty LastServer matches the first entry.
    if (s.size() >= settings.LastServer.size() &&
        strncasecmp(s.c_str(), settings.LastServer.c_str(), settings.LastServer.size()) == 0) {
      selected_ = static_cast<int>(i);
    }
  }
  if (selected_ < 0 && !servers_.empty()) selected_ = 0;
}

LogonModel::~LogonModel() = default;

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
  const std::string server = servers_[static_cast<size_t>(selected_)].substr(0, kFieldMax);
  const std::string user = user_.substr(0, kFieldMax);
  QelncSecret password;
  password.assign(password_.text().substr(0, kFieldMax));
  int32_t ext = 0;
  const int32_t rc = QX_logon(server, user, password.text(), &ext);
  const bool warning = rc >= 3355 && rc <= 3357;
  // A warning counts as a logon only while a session exists. QX_logon turns 3355 with a session
  // into 0, so 3355 arriving here means refusal.
  if (rc != 0 && !(warning && QX_hasSession())) {
    *text = repositoryErrorText(rc, ext);
    return Outcome::Refused;
  }
  settings->LastServer = server;
  settings->LastUser = user;
  settings->Password = password;
  if (!warning) return Outcome::LoggedOn;
  *text = repositoryErrorText(rc, ext);
  return Outcome::Warning;
}

int runLogon(QelncOptions* settings, intptr_t owner) {
  LogonProvider provider;
  {
    // Only the copy is made under the lock. The provider runs without it, so a long dialog does
    // not block setLogonProvider, and a provider may call that itself.
    qelsys::MutexLock lock(g_mu);
    provider = g_provider;
  }
  return provider ? provider(settings, owner) : defaultLogonProvider(settings, owner);
}

void setLogonProvider(LogonProvider provider) {
  qelsys::MutexLock lock(g_mu);
  g_provider = std::move(provider);
}

}  // namespace qelnc
