// Raw mode on the sysop's terminal, and its guards. A crash signal must not
// leave the sysop's shell without echo or line editing, so the modes saved
// before raw mode are kept where a signal handler may read them.
#include "platform/linux/terminal_mode.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// Signals that end the process with a core dump: the terminal is put back
// before the default action (or the handler that was there) runs.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

// What the crash handler needs, kept where a signal handler may read it.
volatile sig_atomic_t rawTerminalFd = -1;
termios rawTerminalSaved{};
struct sigaction previousCrashActions[kCrashSignalCount];

// Puts the terminal's modes back and ends the colours, then lets the
// signal take its course. Only async-signal-safe calls.
void RestoreTerminalOnCrash(int signalNumber) {
  int fd = rawTerminalFd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &rawTerminalSaved);
    static const char kReset[] = "\x1b[0m\r\n";
    ssize_t ignored = write(fd, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  for (int index = 0; index < kCrashSignalCount; ++index) {
    if (kCrashSignals[index] == signalNumber) sigaction(signalNumber, &previousCrashActions[index], nullptr);
  }
  raise(signalNumber);
}

// Installs the crash handlers and the exit hook, once per process.
void InstallTerminalGuards(void (*closeAtExit)()) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = RestoreTerminalOnCrash;
  sigemptyset(&action.sa_mask);
  for (int index = 0; index < kCrashSignalCount; ++index) {
    sigaction(kCrashSignals[index], &action, &previousCrashActions[index]);
  }
  std::atexit(closeAtExit);
}

}  // namespace

bool TakeRawMode(int fd, termios& saved, void (*closeAtExit)()) {
  if (tcgetattr(fd, &saved) != 0) return false;
  InstallTerminalGuards(closeAtExit);
  rawTerminalSaved = saved;
  rawTerminalFd = fd;
  return SetRawMode(fd, saved);
}

bool SetRawMode(int fd, const termios& saved) {
  termios raw = saved;
  // Keys one by one, unechoed; Ctrl-C, Ctrl-S and Ctrl-Q are keys, and CR
  // stays CR as a PC keyboard sends it. Output processing is left alone:
  // the view writes its own CR and LF.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) == 0) return true;
  rawTerminalFd = -1;
  return false;
}

void GiveBackModes(int fd, const termios& saved) {
  rawTerminalFd = -1;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &saved);
}

}  // namespace platform
