// The date and time services: the local clock of the machine, or a stand-in.
#include "platform/date_time.h"

#include <time.h>

namespace platform {

namespace {

// The machine's local date and time, and its monotonic clock.
class LinuxClock : public ClockService {
 public:
  DosDateTime Now() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    DosDateTime moment;
    moment.date.year = static_cast<uint16_t>(local.tm_year + 1900);
    moment.date.month = static_cast<uint8_t>(local.tm_mon + 1);
    moment.date.day = static_cast<uint8_t>(local.tm_mday);
    moment.date.dayOfWeek = static_cast<uint8_t>(local.tm_wday);
    moment.time.hour = static_cast<uint8_t>(local.tm_hour);
    moment.time.minute = static_cast<uint8_t>(local.tm_min);
    moment.time.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // no leap second
    moment.time.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000L);
    return moment;
  }

  // CLOCK_MONOTONIC: NTP may slew its rate a little but never steps it.
  int64_t SteadyMilliseconds() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000L;
  }
};

LinuxClock g_linuxClock;
ClockService* g_clock = nullptr;

// The clock in force.
ClockService& Clock() { return g_clock != nullptr ? *g_clock : g_linuxClock; }

}  // namespace

DosDateTime GetDateTime() { return Clock().Now(); }

DosDate GetDate() { return Clock().Now().date; }

DosTime GetTime() { return Clock().Now().time; }

int64_t GetSteadyMilliseconds() { return Clock().SteadyMilliseconds(); }

void InstallClockService(ClockService* clock) { g_clock = clock; }

}  // namespace platform
