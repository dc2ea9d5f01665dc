// The date and time services: the local clock of the machine, or a stand-in.
#include "platform/date_time.h"

#include <time.h>

namespace platform {

namespace {

// The machine's local date and time.
class LinuxClock : public ClockService {
 public:
  DosDate Date() override {
    tm local = Now(nullptr);
    DosDate date;
    date.year = static_cast<uint16_t>(local.tm_year + 1900);
    date.month = static_cast<uint8_t>(local.tm_mon + 1);
    date.day = static_cast<uint8_t>(local.tm_mday);
    date.dayOfWeek = static_cast<uint8_t>(local.tm_wday);
    return date;
  }

  DosTime Time() override {
    long nanoseconds = 0;
    tm local = Now(&nanoseconds);
    DosTime time;
    time.hour = static_cast<uint8_t>(local.tm_hour);
    time.minute = static_cast<uint8_t>(local.tm_min);
    time.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // no leap second
    time.hundredths = static_cast<uint8_t>(nanoseconds / 10000000L);
    return time;
  }

 private:
  // The broken-down local time now, and the nanoseconds of its second.
  static tm Now(long* nanoseconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return local;
  }
};

LinuxClock g_linuxClock;
ClockService* g_clock = nullptr;

// The clock in force.
ClockService& Clock() { return g_clock != nullptr ? *g_clock : g_linuxClock; }

}  // namespace

DosDate GetDate() { return Clock().Date(); }

DosTime GetTime() { return Clock().Time(); }

void InstallClockService(ClockService* clock) { g_clock = clock; }

}  // namespace platform
