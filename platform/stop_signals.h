// SIGHUP, SIGTERM and SIGINT: taken as a lost carrier at the door's next key
// wait, so that no file operation is ever cut in half by them. SIGPIPE is
// ignored: a caller who has gone never kills the process.
#pragma once

namespace platform {

// Installs the handlers; called once at program start. Safe to call again.
void InstallStopSignals();
// True once a stop signal has arrived.
bool StopSignalReceived();
// The number of the first stop signal that arrived, or 0.
int StopSignalNumber();
// For tests: forget a received signal.
void ClearStopSignal();

}  // namespace platform
