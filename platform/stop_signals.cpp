// Stop signals: SIGHUP, SIGTERM and SIGINT are only noted here. The door
// looks at the note at its next key wait and treats it as a lost carrier, so
// a signal never cuts a file operation in half; a lock wait looks at it
// between its tries and gives up. The handlers are installed
// without SA_RESTART so that a wait in poll() wakes up at once.
#include "platform/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

namespace platform {

namespace {

// The first stop signal that arrived, or 0. Written only by the handler.
volatile sig_atomic_t g_stopSignal = 0;

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT};

// Notes the signal; nothing else is safe to do in a handler.
extern "C" void NoteStopSignal(int number) {
  if (g_stopSignal == 0) g_stopSignal = number;
}

// The set of the three stop signals.
sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStopSignals) sigaddset(&set, number);
  return set;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  action.sa_mask = StopSignalSet();  // one handler at a time keeps "the first" true
  action.sa_flags = 0;  // no SA_RESTART: a pending poll() returns EINTR
  for (int number : kStopSignals) sigaction(number, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  // A parent may have blocked them; then they would never be noted.
  sigset_t stops = StopSignalSet();
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

bool StopSignalReceived() { return g_stopSignal != 0; }

int StopSignalNumber() { return g_stopSignal; }

std::string StopSignalName(int number) {
  switch (number) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: break;
  }
  return "signal " + std::to_string(number);
}

void ClearStopSignal() { g_stopSignal = 0; }

int PollUntilStopped(struct pollfd* fds, unsigned long count, int milliseconds) {
  // The stop signals stay blocked between the look at the note and the
  // start of the wait; ppoll() unblocks them atomically, so a signal that
  // arrives in between ends the wait instead of being slept through.
  sigset_t stops = StopSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stops, &previous);
  int result;
  if (g_stopSignal != 0) {
    result = -1;
    errno = EINTR;
  } else {
    timespec limit{};
    timespec* timeout = nullptr;
    if (milliseconds >= 0) {
      limit.tv_sec = milliseconds / 1000;
      limit.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
      timeout = &limit;
    }
    result = ppoll(fds, static_cast<nfds_t>(count), timeout, &previous);
  }
  int saved = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return result;
}

}  // namespace platform
