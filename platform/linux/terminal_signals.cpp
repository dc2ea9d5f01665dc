// The terminal's signals: notes set by the handler, a wake pipe, and the
// stop the handler stands in for. The door is single-threaded, so the
// handler runs whole between two steps of the normal flow: a note and its
// byte always come together. The notes are taken before the pipe is
// emptied; a signal in between leaves its note for the next look, never a
// byte without a note (which would keep waking the idle wait).
#include "platform/linux/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

volatile sig_atomic_t resizeNoted = 0;
volatile sig_atomic_t stopNoted = 0;
volatile sig_atomic_t continueNoted = 0;
// A byte written here by the handler wakes the idle wait.
int wakePipe[2] = {-1, -1};
struct sigaction previousActions[kSignalCount];
bool watching = false;

// Notes the signal and wakes the idle wait; nothing else is safe here.
extern "C" void NoteTerminalSignal(int signalNumber) {
  int savedErrno = errno;
  if (signalNumber == SIGWINCH) resizeNoted = 1;
  if (signalNumber == SIGTSTP) stopNoted = 1;
  if (signalNumber == SIGCONT) continueNoted = 1;
  if (wakePipe[1] >= 0) {
    const char wake = 0;
    ssize_t ignored = write(wakePipe[1], &wake, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

// Empties the wake pipe.
void DrainWakePipe() {
  if (wakePipe[0] < 0) return;
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

int WatchTerminalSignals() {
  if (watching) return wakePipe[0];
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = NoteTerminalSignal;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  for (int index = 0; index < kSignalCount; ++index) {
    sigaction(kSignals[index], &action, &previousActions[index]);
  }
  watching = true;
  // Bytes left from an earlier watch have no notes any more.
  DrainWakePipe();
  return wakePipe[0];
}

void UnwatchTerminalSignals() {
  if (!watching) return;
  for (int index = 0; index < kSignalCount; ++index) {
    sigaction(kSignals[index], &previousActions[index], nullptr);
  }
  watching = false;
  resizeNoted = 0;
  stopNoted = 0;
  continueNoted = 0;
}

TerminalSignals TakeTerminalSignals() {
  TerminalSignals taken;
  taken.resize = resizeNoted != 0;
  taken.stop = stopNoted != 0;
  taken.resume = continueNoted != 0;
  if (!taken.Any()) return taken;
  if (taken.resize) resizeNoted = 0;
  if (taken.stop) stopNoted = 0;
  if (taken.resume) continueNoted = 0;
  DrainWakePipe();
  return taken;
}

void StopAsTerminalStop() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &standard, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t previous;
  sigprocmask(SIG_UNBLOCK, &stop, &previous);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // The continue that ended the stop is answered by the return.
  continueNoted = 0;
  DrainWakePipe();
}

}  // namespace platform
