// The door session clock.
#include "door/session_clock.h"

#include "platform/date_time.h"

namespace {

// Days before each month in a year of 365 days.
constexpr uint32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

int32_t ClockSeconds() {
  const platform::DosDate date = platform::GetDate();
  const platform::DosTime time = platform::GetTime();
  const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  // Unsigned arithmetic: the reading wraps at 32 bits.
  const uint32_t reading = (kDaysBeforeMonth[month - 1] + date.day) * 86400u +
                           static_cast<uint32_t>(date.year - 1980) * 31536000u +
                           time.hour * 3600u + time.minute * 60u + time.second;
  return static_cast<int32_t>(reading);
}
