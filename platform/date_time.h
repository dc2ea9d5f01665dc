// Current local date (INT 21h function 2Ah) and time (function 2Ch).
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

class ClockService {
 public:
  virtual ~ClockService() = default;
  virtual DosDate Date() = 0;
  virtual DosTime Time() = 0;
};

DosDate GetDate();
DosTime GetTime();
// nullptr puts the Linux clock back. The caller keeps ownership.
void InstallClockService(ClockService* clock);

}  // namespace platform
