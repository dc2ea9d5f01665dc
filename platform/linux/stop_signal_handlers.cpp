// Stop signals: SIGHUP, SIGTERM and SIGINT are only noted here. The door
// looks at the note at its next key wait and treats it as a lost carrier, so
// a signal never cuts a file operation in half; a lock wait looks at it
// between its tries and gives up. The handlers are installed
// without SA_RESTART so that a wait in poll() wakes up at once.
#include <signal.h>

#include <string>

#include "platform/linux/stop_signal_poll.h"
#include "platform/standins/stop_signals_for_tests.h"
#include "platform/stop_signals.h"

namespace platform {

namespace {

// The first stop signal that arrived, or 0. Written only by the handler.
volatile sig_atomic_t firstStopSignal = 0;

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT};

// Notes the signal; nothing else is safe to do in a handler.
extern "C" void NoteStopSignal(int number) {
  if (firstStopSignal == 0) firstStopSignal = number;
}

}  // namespace

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStopSignals) sigaddset(&set, number);
  return set;
}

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

bool StopSignalReceived() { return firstStopSignal != 0; }

int StopSignalNumber() { return firstStopSignal; }

std::string StopSignalName(int number) {
  switch (number) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: break;
  }
  return "signal " + std::to_string(number);
}

void ClearStopSignal() { firstStopSignal = 0; }

}  // namespace platform
