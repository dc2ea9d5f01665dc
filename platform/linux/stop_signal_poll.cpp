// The wait on descriptors that a stop signal ends.
#include "platform/linux/stop_signal_poll.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/stop_signals.h"

namespace platform {

int PollUntilStopped(struct pollfd* fds, unsigned long count, int milliseconds) {
  // The stop signals stay blocked between the look at the note and the
  // start of the wait; ppoll() unblocks them atomically, so a signal that
  // arrives in between ends the wait instead of being slept through.
  sigset_t stops = StopSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stops, &previous);
  int result;
  if (StopSignalReceived()) {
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
