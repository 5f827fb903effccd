// qelwuacc.h - the accounts sessions are checked against: one subkey of "Accounts" per user
// holding a random salt, the PBKDF2-HMAC-SHA-256 hash of the password and the iteration count.
// No password is kept or traced. Checks compare in constant time and take as long for an
// unknown user as for a known one. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace qelwu {

inline constexpr unsigned kDefaultIterations = 200000;

// 1 to 64 bytes, no control character, no backslash (it would name another key).
bool validUserName(const std::string& user);

// The password is only read (never copied), so the caller's buffer is the one to wipe.
int addAccount(const std::string& user, std::string_view password,
               unsigned iterations = kDefaultIterations);
int removeAccount(const std::string& user);
// true only when the account exists and the password matches.
bool checkAccount(const std::string& user, std::string_view password);

}  // namespace qelwu
