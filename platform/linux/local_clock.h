// The machine's clock: its local date and time, and its monotonic clock.
#pragma once

#include "platform/date_time.h"

namespace platform {

// The clock in force unless a test installs another (InstallClockService).
ClockService& LinuxClockService();

}  // namespace platform
