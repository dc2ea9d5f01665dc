// The door session clock: seconds on a calendar of 365-day years from 1980.
// Only differences of two readings mean anything.
#pragma once

#include <cstdint>

// The current reading, from the local date and time; wraps at 32 bits.
int32_t ClockSeconds();
