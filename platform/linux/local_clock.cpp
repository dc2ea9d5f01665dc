// The machine's local date and time, read from the real-time clock in the
// local time zone, and its monotonic clock.
#include "platform/linux/local_clock.h"

#include <time.h>

namespace platform {

namespace {

// The machine's local date and time, and its monotonic clock.
class LocalClock : public ClockService {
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

LocalClock localClock;

}  // namespace

ClockService& LinuxClockService() { return localClock; }

}  // namespace platform
