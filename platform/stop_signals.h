// SIGHUP, SIGTERM and SIGINT: taken as a lost carrier at the door's next key
// wait, so that no file operation is ever cut in half by them; a wait for a
// lock gives up at once when one has come (see lock_wait.h). SIGPIPE is
// ignored: a caller who has gone never kills the process.
#pragma once

#include <string>

struct pollfd;

namespace platform {

// Installs the handlers; called once at program start. Safe to call again.
void InstallStopSignals();
// True once a stop signal has arrived.
bool StopSignalReceived();
// The number of the first stop signal that arrived, or 0.
int StopSignalNumber();
// A stop signal's name: "SIGHUP", "SIGTERM", "SIGINT", or "signal N".
std::string StopSignalName(int number);
// For tests: forget a received signal.
void ClearStopSignal();

// poll() that a stop signal ends: -1 with errno EINTR when one arrived
// before or during the wait, with no moment in between in which one could
// be missed. A negative time waits without limit.
int PollUntilStopped(struct pollfd* fds, unsigned long count, int milliseconds);

}  // namespace platform
