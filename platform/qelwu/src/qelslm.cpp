// qelslm.cpp - the operators' tool for the Salutation Manager's accounts and peers.
//   qelslm account add <user>        (the password is read from standard input, one line)
//   qelslm account remove <user>
//   qelslm peer add <address>[:<port>] [<host name>]
//   qelslm peer remove <address>[:<port>]
//   qelslm peer list
#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "qelwu.h"

namespace {

// Runs one account or peer command per process and reports the outcome as the exit status. main
// picks account or peer by the first word, and these check the verb and argument count before
// calling the qelwu library. Bad syntax ends in usage with status 2, a failed library call in fail
// with status 1, and success gives 0. An account password comes from standard input, so it doesn't
// show up in the process's argument list.
int usage() {
  std::fprintf(stderr,
               "usage: qelslm account add <user>      (password on standard input)\n"
               "       qelslm account remove <user>\n"
               "       qelslm peer add <address>[:<port>] [<host name>]\n"
               "       qelslm peer remove <address>[:<port>]\n"
               "       qelslm peer list\n");
  return 2;
}

int fail(const char* what, int rc) {
  std::fprintf(stderr, "qelslm: %s failed (%d)\n", what, rc);
  return 1;
}

// Reads one line without echo when standard input is a terminal.
bool readPassword(std::string* password) {
  termios saved{};
  const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    std::fprintf(stderr, "Password: ");
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before echo went off.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  password->reserve(256);  // the longest password fits without a copy left behind by growing
  const bool ok = static_cast<bool>(std::getline(std::cin, *password));
  if (tty) {
    // Echo comes back before the read result is looked at, so end of input restores the terminal
    // too. The newline stands in for the Enter that was not echoed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  // Input piped with CRLF line ends leaves a carriage return that would otherwise become part of
  // the password.
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return ok;
}

// "a.b.c.d" or "a.b.c.d:port" (the port defaults to 11010).
bool splitAddress(const std::string& text, std::string* address, uint16_t* port) {
  // Without a colon, substr takes the whole text as the address. Only the port is checked here,
  // not the address form.
  const size_t colon = text.find(':');
  *address = text.substr(0, colon);
  *port = 11010;
  if (colon == std::string::npos) return true;
  const std::string digits = text.substr(colon + 1);
  // Digits only, since strtoul would also take signs and leading blanks. 70000 passes this test
  // but fails the 65535 limit below.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

int account(int argc, char** argv) {
  if (argc != 4) return usage();
  const std::string verb = argv[2];
  const char* user = argv[3];
  if (verb == "add") {
    std::string password;
    if (!readPassword(&password) || password.empty()) {
      std::fprintf(stderr, "qelslm: no password given\n");
      return 1;
    }
    const int rc = qelwuAccountAdd(user, password.c_str());
    // Wipes the buffer whether or not the add succeeded; unlike a plain memset, this call is not
    // optimised away.
    OPENSSL_cleanse(password.data(), password.size());
    return rc == 0 ? 0 : fail("account add", rc);
  }
  if (verb == "remove") {
    const int rc = qelwuAccountRemove(user);
    return rc == 0 ? 0 : fail("account remove", rc);
  }
  return usage();
}

int peer(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string verb = argv[2];
  // Handled first because list is the one verb without an address to parse.
  if (verb == "list" && argc == 3) {
    QelwucPeer* peers = nullptr;
    uint32_t count = 0;
    const int rc = qelwucPeerList(&peers, &count);
    if (rc != 0) return fail("peer list", rc);
    for (uint32_t i = 0; i < count; ++i)
      std::printf("%s:%u\t%s\n", peers[i].address, peers[i].port, peers[i].host);
    // With no peers the pointer is null, which the call accepts.
    qelwucFreeBuffer(peers);
    return 0;
  }
  if (argc < 4) return usage();
  std::string address;
  uint16_t port = 0;
  if (!splitAddress(argv[3], &address, &port)) return usage();
  if (verb == "add" && argc <= 5) {
    const int rc = qelwucPeerAdd(address.c_str(), port, argc == 5 ? argv[4] : "");
    return rc == 0 ? 0 : fail("peer add", rc);
  }
  if (verb == "remove" && argc == 4) {
    const int rc = qelwucPeerRemove(address.c_str(), port);
    return rc == 0 ? 0 : fail("peer remove", rc);
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  // Guarantees that argv[2] exists when account and peer read the verb.
  if (argc < 3) return usage();
  const std::string noun = argv[1];
  if (noun == "account") return account(argc, argv);
  if (noun == "peer") return peer(argc, argv);
  return usage();
}
