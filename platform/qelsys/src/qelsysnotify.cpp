// qelsysnotify - the default notifier: "qelsysnotify <user> <message>" writes the message to
// every terminal where that user is logged in and that accepts messages (as write(1) does).
// Control characters of the message become blanks, so it cannot drive the terminal.
// Exit code 0 when at least one terminal got it, 1 when none did, 2 for a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: qelsysnotify <user> <message>\n");
    return 2;
  }
  const std::string user = argv[1];
  std::string text = "\r\nMessage from the document server:\r\n";
  for (const char* p = argv[2]; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    text += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
  }
  text += "\r\n";
  int sent = 0;
  setutxent();
  while (const utmpx* u = getutxent()) {
    if (u->ut_type != USER_PROCESS) continue;
    if (strncmp(u->ut_user, user.c_str(), sizeof u->ut_user) != 0 ||
        user.size() > sizeof u->ut_user) {
      continue;
    }
    std::string line(u->ut_line, strnlen(u->ut_line, sizeof u->ut_line));
    if (line.empty() || line.find("..") != std::string::npos ||
        (line.find('/') != std::string::npos && line.rfind("pts/", 0) != 0)) {
      continue;
    }
    const std::string tty = "/dev/" + line;
    const int fd = open(tty.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A terminal accepts messages while its group may write to it (mesg y).
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && (st.st_mode & S_IWGRP) != 0 &&
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
      ++sent;
    }
    close(fd);
  }
  endutxent();
  return sent > 0 ? 0 : 1;
}
