// qelnqxlgn.h - the logon of the version-8 repository cabinet: the Qt-free model of logon
// dialog 101 and the logon provider that qelDfInitFIO and qelDfConfigModule go through.
//
// The release cabinet's provider is dialog 101 (qelnqxdlg.cpp), shown modally on the thread
// that owns the windows; where nobody can answer (no application object, the offscreen
// platform, another thread) the logon is cancelled at once (2012). A test build of the cabinet
// links another provider in its place; an in-process test sets one with setLogonProvider.
// The password stays in the settings record only (never traced, never written).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qelncopt.h"

namespace qelnqx {

inline constexpr size_t kUserMax = 32;
inline constexpr size_t kPasswordMax = 31;
inline constexpr size_t kServerMax = 1024;

// Logon dialog 101, Qt-free. Built on a copy of the settings; submit() connects.
class LogonModel {
 public:
  explicit LogonModel(const QelncOptions& settings);

  // The repository's servers (empty when the list fails) and the one first selected:
  // LastServer when listed, else the first.
  const std::vector<std::string>& servers() const { return servers_; }
  int selected() const { return selected_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_.text(); }
  void select(int index) { selected_ = index; }
  // The user id is cut to 32 bytes, the password to 31.
  void setUser(const std::string& user) { user_ = user.substr(0, kUserMax); }
  void setPassword(const std::string& password) {
    password_.assign(password.substr(0, kPasswordMax));
  }
  // Which field gets the focus: 1 the user id when empty, 2 the password when empty, else 0.
  int focusField() const;
  bool okEnabled() const;

  enum class Outcome { LoggedOn, Warning, Refused };
  // Connects with the three fields and, when the operator is let in, puts them into *settings
  // (LastServer, LastUser, Password). The connect warnings 2 and 6 let the operator in only
  // while the connection exists. *text is the message to show for a warning or a refusal.
  Outcome submit(QelncOptions* settings, std::string* text);

 private:
  std::vector<std::string> servers_;
  int selected_ = -1;
  std::string user_;
  QelncSecret password_;
};

// A logon: 0 logged on (the settings hold the server, user and password), 2012 cancelled.
using LogonProvider = std::function<int(QelncOptions* settings, intptr_t owner)>;

// Runs the provider set by a test, else the cabinet's own (defaultLogonProvider).
int runLogon(QelncOptions* settings, intptr_t owner);
// Tests in the cabinet's process: null returns to the cabinet's own provider.
void setLogonProvider(LogonProvider provider);
// The provider this build of the cabinet links (dialog 101 in the release cabinet).
int defaultLogonProvider(QelncOptions* settings, intptr_t owner);

}  // namespace qelnqx
