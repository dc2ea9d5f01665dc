// The date and time services: the local clock of the machine, or a stand-in.
#include "platform/date_time.h"

#include "platform/linux/local_clock.h"

namespace platform {

namespace {

ClockService* installedClock = nullptr;

// The clock in force.
ClockService& Clock() { return installedClock != nullptr ? *installedClock : LinuxClockService(); }

}  // namespace

DosDateTime GetDateTime() { return Clock().Now(); }

DosDate GetDate() { return Clock().Now().date; }

int64_t GetSteadyMilliseconds() { return Clock().SteadyMilliseconds(); }

void InstallClockService(ClockService* clock) { installedClock = clock; }

}  // namespace platform
