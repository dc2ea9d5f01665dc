// The serial transport. The device is non-blocking while the port is open;
// its line settings change only as far as a raw eight-bit link needs, and
// come back as found at Close.
#include "platform/linux/fossil_transport_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/console.h"

namespace platform {

namespace {

// How long releasing the port waits for the device to send what it holds.
// A line held up by flow control would otherwise hold the door, since
// closing a serial device waits for its output.
constexpr int kDrainLimitMs = 3000;
constexpr int kDrainRecheckMs = 10;

// Writes one line about the device to standard error, where the sysop who
// started the door reads it.
void Report(const std::string& setting, const std::string& text) {
  std::string line = "morven: serial:" + setting + ": " + text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace

bool ParseSerialDevice(std::string_view text, std::string& device) {
  if (text.empty() || text.back() == '/') return false;
  if (text.front() == '/') {
    device = std::string(text);
    return true;
  }
  // A bare device name; a relative path would depend on the door's folder.
  if (text.find('/') != std::string_view::npos) return false;
  device = "/dev/" + std::string(text);
  return true;
}

termios RawLineSettings(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  // The speed bits are left alone; so is hardware flow control, which
  // belongs to the modem's set-up.
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CLOCAL);
  raw.c_cflag |= CS8 | CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

SerialTransport::SerialTransport(std::string_view setting)
    : setting_(setting), valid_(ParseSerialDevice(setting, device_)) {}

bool SerialTransport::Open() {
  if (fd_ >= 0) return true;
  if (!valid_) {
    Report(setting_, "not a device name");
    return false;
  }
  fd_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    Report(setting_, std::string("cannot open: ") + std::strerror(errno));
    return false;
  }
  if (tcgetattr(fd_, &found_) != 0) {
    Report(setting_, "not a terminal device");
    close(fd_);
    fd_ = -1;
    return false;
  }
  const termios raw = RawLineSettings(found_);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    Report(setting_, std::string("cannot set the line: ") + std::strerror(errno));
    close(fd_);
    fd_ = -1;
    return false;
  }
  int lines = 0;
  modemLines_ = ioctl(fd_, TIOCMGET, &lines) == 0;
  // The device might be the sysop's own terminal; the console must then
  // stop drawing on it.
  LinkUsesDescriptor(fd_);
  return true;
}

bool SerialTransport::DrainOutput() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainLimitMs);
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, kDrainRecheckMs);
  }
}

void SerialTransport::Close() {
  if (fd_ < 0) return;
  // What did not leave within the bound is dropped, so that close() does
  // not wait for it in turn. Only then: on a pseudo-terminal the output
  // queue always reads as empty, and a flush would drop what the other
  // side has not read yet.
  if (!DrainOutput()) tcflush(fd_, TCOFLUSH);
  tcsetattr(fd_, TCSANOW, &found_);
  close(fd_);
  fd_ = -1;
}

long SerialTransport::Receive(uint8_t* buffer, size_t size) {
  if (fd_ < 0) return kTransferGone;
  for (;;) {
    ssize_t got = read(fd_, buffer, size);
    if (got > 0) return static_cast<long>(got);
    if (got == 0) return kTransferGone;  // a hung-up line reads as its end
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kTransferWouldBlock;
    return kTransferGone;  // EIO: the line hung up, or the other side closed
  }
}

long SerialTransport::Send(const uint8_t* data, size_t size) {
  if (fd_ < 0) return kTransferGone;
  for (;;) {
    ssize_t sent = write(fd_, data, size);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kTransferWouldBlock;
    return kTransferGone;
  }
}

bool SerialTransport::LineCarrier() {
  if (fd_ < 0) return false;
  // A hang-up with bytes still unread is left to Receive, which takes the
  // last bytes first and then sees the end.
  pollfd fd{fd_, POLLIN, 0};
  if (poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
      !(fd.revents & POLLIN)) {
    return false;
  }
  if (!modemLines_) return true;
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return false;
  return (lines & TIOCM_CD) != 0;
}

std::unique_ptr<FossilTransport> MakeSerialTransport(std::string_view argument) {
  return std::make_unique<SerialTransport>(argument);
}

}  // namespace platform
