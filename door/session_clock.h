// The door session clock: whole seconds of the steady clock, so that a step
// of the wall clock, either way, charges the caller only the time that
// really passed. Only differences of two readings mean anything.
#pragma once

#include <cstdint>

// The current reading; wraps at 32 bits.
int32_t ClockSeconds();
