// The listen transport. Only the wait for the caller at initialise blocks,
// and a stop signal ends it; the connection is then served as every telnet
// socket is (telnet_socket.h).
#include "platform/linux/fossil_transport_listen.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/linux/stop_signal_poll.h"
#include "platform/stop_signals.h"

namespace platform {

namespace {

// Writes one line about the listening socket to standard error, where the
// sysop who started the door (or a script) reads it.
void Report(const std::string& setting, const std::string& text) {
  std::string line = "morven: listen:" + setting + ": " + text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

// The text of errno, for a report.
std::string ErrorText() { return std::strerror(errno); }

// The numeric form of a bound socket's address, IPv6 in brackets.
std::string AddressText(const sockaddr_storage& address, uint16_t& port) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
    return std::string("[") + host + "]";
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
  port = ntohs(v4.sin_port);
  return host;
}

// A listening socket on the first address the host resolves to; -1 and
// errno when none can be bound.
int ListenOn(const ListenAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (getaddrinfo(address.host.empty() ? nullptr : address.host.c_str(), port.c_str(), &hints,
                  &found) != 0) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  int fd = -1;
  int lastError = EADDRNOTAVAIL;
  for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
    fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                entry->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    // A door started again right after a call must not wait for the old
    // connection's TIME_WAIT to pass.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, entry->ai_addr, entry->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      lastError = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) errno = lastError;
  return fd;
}

// True when the text is a port number: digits only, at most 65535.
bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool ParseListenAddress(std::string_view text, ListenAddress& address) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (host.empty()) return false;
  } else {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // An IPv6 address needs its brackets: without them its colons and the
    // port's cannot be told apart.
    if (port.find(':') != std::string_view::npos) return false;
  }
  uint16_t number = 0;
  if (!ParsePort(port, number)) return false;
  address.host = std::string(host);
  address.port = number;
  return true;
}

ListenTransport::ListenTransport(std::string_view setting)
    : setting_(setting), valid_(ParseListenAddress(setting, address_)) {}

ListenTransport::~ListenTransport() {
  Close();
  if (listener_ >= 0) close(listener_);
}

bool ListenTransport::Listen() {
  if (listener_ >= 0) return true;
  if (!valid_) {
    Report(setting_, "not an address of the form host:port");
    return false;
  }
  listener_ = ListenOn(address_);
  if (listener_ < 0) {
    Report(setting_, "cannot listen: " + ErrorText());
    return false;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  const std::string host = AddressText(bound, boundPort_);
  const std::string where = host + ":" + std::to_string(boundPort_);
  // A script that asked for any free port reads which one on standard error.
  if (address_.port == 0) Report(setting_, "waiting for a telnet caller on " + where);
  // The sysop's screen says so too, as a start-up line: the caller's link
  // is known by now not to be the sysop's terminal.
  if (address_.port != 0 || !ConsoleIsHeadless()) {
    ConsoleWriteText("Waiting for a telnet caller on " + where + ".");
    ConsoleNewLine();
  }
  ReleaseStartupText();
  return true;
}

int ListenTransport::AcceptCaller() {
  for (;;) {
    pollfd fd{listener_, POLLIN, 0};
    int ready = PollUntilStopped(&fd, 1, -1);
    if (ready < 0) {
      if (StopSignalReceived()) return -1;
      if (errno == EINTR) continue;
      return -1;
    }
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection >= 0) return connection;
    // A caller who gave up between the knock and the accept, or a
    // spurious wake-up: wait for the next one.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR &&
        errno != EPROTO) {
      return -1;
    }
  }
}

bool ListenTransport::Open() {
  if (Connection() >= 0) return true;
  if (!Listen()) return false;
  // The status line says that the driver is starting; the sysop sees it
  // while the door waits for the caller.
  PresentScreen();
  const int connection = AcceptCaller();
  close(listener_);
  listener_ = -1;
  if (connection < 0) return false;
  BeginTelnet(connection);
  return true;
}

void ListenTransport::Close() {
  if (Connection() < 0) return;
  close(Connection());
  EndTelnet();
}

std::unique_ptr<FossilTransport> MakeListenTransport(std::string_view argument) {
  return std::make_unique<ListenTransport>(argument);
}

}  // namespace platform
