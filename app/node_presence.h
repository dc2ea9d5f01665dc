// A door run's hold on its node number, so that a second copy started on the
// same node (two nodes given one number, or one node's door started twice)
// is seen and the sysop warned. Each run holds a lock on one byte of
// MORVEN.LCK, the byte of its node number, for as long as it runs; the
// system drops it when the process ends, however it ends.
#pragma once

#include <cstdint>

// The lock file of the node numbers, one of the door's own names.
inline constexpr const char* kNodeLockName = "MORVEN.LCK";

// The byte of MORVEN.LCK that stands for a node number.
uint32_t NodeByte(int32_t nodeNumber);

// Takes this run's node byte. When another run holds it, warns the sysop
// (local screen, standard error when headless, the system log) and carries
// on: the lists and the user records keep their own locks, so the second
// run is safe, only likely a mistake. A lock file that cannot be had is no
// reason to stop a caller's run, and is passed over.
void HoldNodeNumber();
