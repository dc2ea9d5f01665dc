// The stdio transport. Both descriptors are made non-blocking while the port
// is open, so that neither a silent caller nor a caller who reads slowly can
// stop the door; their old flags come back at Close, because the open file
// description is shared with whoever started the door.
#include "platform/linux/fossil_transport_stdio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace platform {

namespace {

// True when the descriptor is open.
bool DescriptorOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// True when the descriptor is a socket (then send() can refuse SIGPIPE).
bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// True when both descriptors are one terminal device.
bool SameTerminal(int first, int second) {
  struct stat a {};
  struct stat b {};
  return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISCHR(a.st_mode) &&
         S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// Sets a terminal's modes at once. SIGTTOU is held off meanwhile: a door
// that is not in the terminal's foreground would otherwise be stopped by
// it, and the change must happen (or fail) without waiting.
bool SetTerminalModes(int fd, const termios& modes) {
  sigset_t hold;
  sigset_t previous;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, &previous);
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &modes);
  } while (result != 0 && errno == EINTR);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result == 0;
}

// The caller's terminals made raw, with their settings as found, for the
// crash handler, which may read nothing else. A slot is in use while its
// descriptor is not -1.
struct RawTerminalSlot {
  volatile sig_atomic_t fd = -1;
  termios found{};
};
constexpr int kRawTerminalSlots = 2;
RawTerminalSlot rawTerminals[kRawTerminalSlots];

// Signals that end the process with a core dump: the caller's terminal is
// put back before the action that was there runs.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
struct sigaction previousCrashActions[kCrashSignalCount];

// Puts the caller's terminals back, then lets the signal take its course.
// Only async-signal-safe calls.
extern "C" void RestoreCallerTerminalsOnCrash(int number) {
  for (const RawTerminalSlot& slot : rawTerminals) {
    if (slot.fd >= 0) tcsetattr(slot.fd, TCSANOW, &slot.found);
  }
  for (int index = 0; index < kCrashSignalCount; ++index) {
    if (kCrashSignals[index] == number) sigaction(number, &previousCrashActions[index], nullptr);
  }
  raise(number);
}

// Installs the crash handlers once per process.
void InstallCrashGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = RestoreCallerTerminalsOnCrash;
  sigemptyset(&action.sa_mask);
  for (int index = 0; index < kCrashSignalCount; ++index) {
    sigaction(kCrashSignals[index], &action, &previousCrashActions[index]);
  }
}

// Notes a raw terminal for the crash handler, or forgets it.
void KeepForCrash(int fd, const termios& found) {
  InstallCrashGuards();
  for (RawTerminalSlot& slot : rawTerminals) {
    if (slot.fd < 0) {
      slot.found = found;
      slot.fd = fd;
      return;
    }
  }
}
void ForgetForCrash(int fd) {
  for (RawTerminalSlot& slot : rawTerminals) {
    if (slot.fd == fd) slot.fd = -1;
  }
}

// Makes a terminal raw, keeping its settings as found; false when the
// descriptor is no terminal (or cannot be changed).
bool MakeRaw(int fd, termios& found) {
  if (!isatty(fd) || tcgetattr(fd, &found) != 0) return false;
  KeepForCrash(fd, found);
  if (SetTerminalModes(fd, RawCallerTerminal(found))) return true;
  ForgetForCrash(fd);
  return false;
}

// Puts a raw terminal's settings back.
void PutBack(int fd, const termios& found) {
  SetTerminalModes(fd, found);
  ForgetForCrash(fd);
}

}  // namespace

termios RawCallerTerminal(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IUCLC | IXON | IXOFF | IXANY | INPCK | IMAXBEL);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ECHOCTL | ECHOPRT |
                                         ECHOKE | ICANON | ISIG | IEXTEN | XCASE | TOSTOP);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8 | CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool StdioTransport::Open() {
  if (open_) return true;
  if (!DescriptorOpen(inputFd_) || !DescriptorOpen(outputFd_)) return false;
  // Both flags are read before either is changed: the two descriptors are
  // often one open file description (a socket or a terminal twice), and the
  // second reading would otherwise see the first change.
  inputFlags_ = fcntl(inputFd_, F_GETFL);
  outputFlags_ = fcntl(outputFd_, F_GETFL);
  if (inputFlags_ == -1 || outputFlags_ == -1) return false;
  fcntl(inputFd_, F_SETFL, inputFlags_ | O_NONBLOCK);
  fcntl(outputFd_, F_SETFL, outputFlags_ | O_NONBLOCK);
  outputIsSocket_ = IsSocket(outputFd_);
  inputRaw_ = MakeRaw(inputFd_, inputModes_);
  outputRaw_ = !(inputRaw_ && SameTerminal(inputFd_, outputFd_)) && MakeRaw(outputFd_, outputModes_);
  open_ = true;
  LinkUsesDescriptor(inputFd_);
  LinkUsesDescriptor(outputFd_);
  return true;
}

void StdioTransport::Close() {
  if (!open_) return;
  open_ = false;
  // A hung-up terminal refuses the settings at once; nothing here waits.
  if (outputRaw_) PutBack(outputFd_, outputModes_);
  if (inputRaw_) PutBack(inputFd_, inputModes_);
  inputRaw_ = outputRaw_ = false;
  fcntl(outputFd_, F_SETFL, outputFlags_);
  fcntl(inputFd_, F_SETFL, inputFlags_);
}

long StdioTransport::Receive(uint8_t* buffer, size_t size) {
  if (!open_) return kTransferGone;
  for (;;) {
    ssize_t got = read(inputFd_, buffer, size);
    if (got > 0) return static_cast<long>(got);
    if (got == 0) return kTransferGone;  // end of input: the caller hung up
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kTransferWouldBlock;
    return kTransferGone;  // ECONNRESET, EIO (a terminal hung up), ...
  }
}

long StdioTransport::Send(const uint8_t* data, size_t size) {
  if (!open_) return kTransferGone;
  for (;;) {
    ssize_t sent = outputIsSocket_ ? send(outputFd_, data, size, MSG_NOSIGNAL)
                                   : write(outputFd_, data, size);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kTransferWouldBlock;
    // EPIPE, ECONNRESET, EIO and the rest: this descriptor will not carry
    // the caller's output again.
    return kTransferGone;
  }
}

std::unique_ptr<FossilTransport> MakeStdioTransport(std::string_view) {
  return std::make_unique<StdioTransport>();
}

}  // namespace platform
