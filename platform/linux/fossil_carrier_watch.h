// The carrier of a Linux FOSSIL port: on while the transport is open, off
// for good at end of input, a failed transfer or a line hang-up; a stop
// signal makes the door see it off while the link itself stays up for the
// closing lines.
#pragma once

#include "platform/linux/fossil_port.h"

namespace platform {

// The carrier goes off for good: queued output is dropped and the port's
// descriptor leaves the idle wait, where its end of input would otherwise
// end every wait at once. Bytes already received stay readable.
void CarrierOff(FossilPort& port);

// A stop signal or a line hang-up takes the carrier away.
void WatchCarrier(FossilPort& port);

// Moves what the link moves now, which is where a hang-up shows. An output
// descriptor that is a file of its own is also asked for a hang-up, since
// only reading would notice one on the input side.
void LookForHangUp(FossilPort& port);

// True when out is a descriptor apart from in and not the same file (a
// socket given as both standard input and output is one file: its hang-up
// shows when it is read).
bool OutputIsItsOwnFile(int in, int out);

}  // namespace platform
