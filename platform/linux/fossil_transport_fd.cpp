// The fd transport.
#include "platform/linux/fossil_transport_fd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/console.h"

namespace platform {

namespace {

// Writes one line about the descriptor to standard error, where the sysop
// who set the door up (or the BBS's log) reads it.
void Report(const std::string& setting, const std::string& text) {
  std::string line = "morven: fd:" + setting + ": " + text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

// Why the descriptor cannot carry a telnet caller, or empty when it can.
std::string Unusable(int fd) {
  if (fcntl(fd, F_GETFD) == -1) return "descriptor " + std::to_string(fd) + " is not open";
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    return "descriptor " + std::to_string(fd) + " is not a socket";
  }
  if (type != SOCK_STREAM) return "descriptor " + std::to_string(fd) + " is not a stream socket";
  return {};
}

}  // namespace

bool ParseDescriptor(std::string_view text, int& fd) {
  if (text.empty() || text.size() > 10) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT_MAX) return false;
  fd = static_cast<int>(value);
  return true;
}

DescriptorTransport::DescriptorTransport(std::string_view setting) : setting_(setting) {
  if (!ParseDescriptor(setting, fd_)) fd_ = -1;
}

DescriptorTransport::~DescriptorTransport() { Close(); }

bool DescriptorTransport::Open() {
  if (Connection() >= 0) return true;
  if (fd_ < 0) {
    Report(setting_, "not a descriptor number");
    return false;
  }
  if (const std::string why = Unusable(fd_); !why.empty()) {
    Report(setting_, why);
    return false;
  }
  // Should the host have made the socket standard error too, local
  // messages stay off it.
  LinkUsesDescriptor(fd_);
  savedFlags_ = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);
  BeginTelnet(fd_);
  return true;
}

void DescriptorTransport::Close() {
  if (Connection() < 0) return;
  fcntl(fd_, F_SETFL, savedFlags_);
  EndTelnet();
}

std::unique_ptr<FossilTransport> MakeDescriptorTransport(std::string_view argument) {
  return std::make_unique<DescriptorTransport>(argument);
}

}  // namespace platform
