// A poll() that the stop signals end, for the Linux code's waits on
// descriptors: the caller's link, the sysop's keyboard, a telnet answer.
#pragma once

#include <signal.h>

struct pollfd;

namespace platform {

// The set of the three stop signals (SIGHUP, SIGTERM, SIGINT).
sigset_t StopSignalSet();

// poll() that a stop signal ends: -1 with errno EINTR when one arrived
// before or during the wait, with no moment in between in which one could
// be missed. A negative time waits without limit.
int PollUntilStopped(struct pollfd* fds, unsigned long count, int milliseconds);

}  // namespace platform
