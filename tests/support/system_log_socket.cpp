// The test's own system log socket.
#include "tests/support/system_log_socket.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace doortest {

namespace {

// Splits "<pri>Mmm dd hh:mm:ss ident: text".
LogMessage Parsed(const std::string& datagram) {
  // For "<14>Jan  5 10:20:30 morven[7]: hi" the priority is 14, the stamp "Jan  5 10:20:30", the
  // ident "morven[7]" and the text "hi".
  LogMessage message;
  std::string rest = datagram;
  if (!rest.empty() && rest[0] == '<') {
    const size_t close = rest.find('>');
    if (close != std::string::npos) {
      message.priority = std::atoi(rest.substr(1, close - 1).c_str());
      rest = rest.substr(close + 1);
    }
  }
  // The time stamp is 15 characters and a blank.
  if (rest.size() > 16) {
    message.stamp = rest.substr(0, 15);
    rest = rest.substr(16);
  }
  // The first colon followed by a blank ends the ident, so later ones stay in the text.
  const size_t colon = rest.find(": ");
  if (colon != std::string::npos) {
    message.ident = rest.substr(0, colon);
    message.text = rest.substr(colon + 2);
  } else {
    message.text = rest;
  }
  return message;
}

// Whether a child may set up the namespace at all: tried once in a child.
bool NamespacePossible(const std::string& socketPath) {
  const pid_t pid = fork();
  // Entering the namespace cannot simply be undone, so a throwaway child tries it and reports
  // through its exit code.
  if (pid == 0) _exit(EnterNamespaceWithLogSocket(socketPath.c_str()) ? 0 : 1);
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Every early return leaves ready_ false; it can become true only after the bind and the trial in
// a child.
SystemLogSocket::SystemLogSocket() {
  if (!dir_.Made()) return;
  path_ = dir_.File("log");
  // Nonblocking, so that Messages can drain the queue and stop when it is empty instead of
  // waiting.
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, hence >= and not >.
  if (path_.size() >= sizeof address.sun_path) return;
  std::strcpy(address.sun_path, path_.c_str());
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
  ready_ = NamespacePossible(path_);
}

SystemLogSocket::~SystemLogSocket() {
  if (fd_ >= 0) close(fd_);
}

std::vector<LogMessage> SystemLogSocket::Messages() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = fd_ < 0 ? -1 : recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0) break;
    // Each recv takes one datagram, thus one message. They gather in messages_, so a later call
    // returns the earlier ones again.
    messages_.push_back(Parsed(std::string(buffer, static_cast<size_t>(got))));
  }
  return messages_;
}

std::vector<std::string> SystemLogSocket::Texts() {
  std::vector<std::string> texts;
  for (const LogMessage& message : Messages()) texts.push_back(message.text);
  return texts;
}

bool EnterNamespaceWithLogSocket(const char* socketPath) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Without private propagation, made before the next mount, the new /dev could spread to the
  // host's namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0) return false;
  const struct {
    const char* name;
    unsigned major;
    unsigned minor;
  } devices[] = {{"/dev/null", 1, 3}, {"/dev/zero", 1, 5}, {"/dev/urandom", 1, 9}, {"/dev/tty", 5, 0}};
  for (const auto& device : devices) {
    if (mknod(device.name, S_IFCHR | 0666, makedev(device.major, device.minor)) != 0) return false;
  }
  // The link leads to the socket by path, so that path must lie outside the /dev just covered.
  return symlink(socketPath, "/dev/log") == 0;
}

}  // namespace doortest
