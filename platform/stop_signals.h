// SIGHUP, SIGTERM and SIGINT: taken as a lost carrier at the door's next key
// wait, so that no file operation is ever cut in half by them; a wait for a
// lock gives up at once when one has come (see lock_wait.h). SIGPIPE is
// ignored: a caller who has gone never kills the process.
#pragma once

#include <string>

namespace platform {

// Installs the handlers; called once at program start. Safe to call again.
void InstallStopSignals();
// True once a stop signal has arrived.
bool StopSignalReceived();
// The number of the first stop signal that arrived, or 0.
int StopSignalNumber();
// A stop signal's name: "SIGHUP", "SIGTERM", "SIGINT", or "signal N".
std::string StopSignalName(int number);

}  // namespace platform
