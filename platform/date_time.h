// Current local date (INT 21h function 2Ah) and time (function 2Ch), and a
// steady clock that counts only the time that really passes.
#pragma once

#include <cstdint>

namespace platform {

struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1;      // 1 to 12
  uint8_t day = 1;        // 1 to 31
  uint8_t dayOfWeek = 2;  // 0 Sunday to 6 Saturday
};

struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

// A date and a time that belong to the same moment.
struct DosDateTime {
  DosDate date;
  DosTime time;
};

class ClockService {
 public:
  virtual ~ClockService() = default;
  // The local date and time, both from one reading of the wall clock.
  virtual DosDateTime Now() = 0;
  // Milliseconds of a clock that the wall clock's steps (a daylight saving
  // change, a time sync, the sysop setting the date) never move, either way.
  // Only differences of two readings mean anything.
  virtual int64_t SteadyMilliseconds() = 0;
};

// Where both the date and the time are needed, GetDateTime: two separate
// readings may fall on either side of midnight.
DosDateTime GetDateTime();
DosDate GetDate();
int64_t GetSteadyMilliseconds();
// nullptr puts the Linux clock back. The caller keeps ownership.
void InstallClockService(ClockService* clock);

}  // namespace platform
