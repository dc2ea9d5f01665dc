// The date and time services: the local clock of the machine, or a stand-in.
#include "platform/date_time.h"

#include "platform/linux/local_clock.h"

namespace platform {

namespace {

ClockService* g_clock = nullptr;

// The clock in force.
ClockService& Clock() { return g_clock != nullptr ? *g_clock : LinuxClockService(); }

}  // namespace

DosDateTime GetDateTime() { return Clock().Now(); }

DosDate GetDate() { return Clock().Now().date; }

int64_t GetSteadyMilliseconds() { return Clock().SteadyMilliseconds(); }

void InstallClockService(ClockService* clock) { g_clock = clock; }

}  // namespace platform
