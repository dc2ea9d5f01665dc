// A settable clock for tests, with real calendar arithmetic: advancing it
// crosses months, years and leap days as the calendar does.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/date_time.h"

namespace platform {

// A clock that stands still until told to move.
class FakeClock : public ClockService {
 public:
  // Starts at 1 January 2000, 00:00:00.
  FakeClock();
  ~FakeClock() override;
  // Installs this clock in place of the machine's until it is destroyed.
  void Install();

  // Out-of-range fields roll over as the calendar does (31 April is 1 May).
  void Set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  // Moves the clock by whole seconds, back when negative.
  void Advance(long long seconds);
  void SetHundredths(int hundredths) { hundredths_ = static_cast<uint8_t>(hundredths % 100); }
  // After each reading of the time the clock moves on by this many seconds,
  // so a loop that waits for time to pass ends without real waiting.
  void AdvanceOnEachTimeRead(long long seconds) { stepPerTimeRead_ = seconds; }

  DosDate Date() override;
  DosTime Time() override;

  int dateReads = 0;
  int timeReads = 0;

 private:
  // The clock's moment, broken down.
  std::tm Fields() const;

  long long seconds_ = 0;  // since 1970, on a calendar without time zones
  uint8_t hundredths_ = 0;
  long long stepPerTimeRead_ = 0;
  bool installed_ = false;
};

}  // namespace platform
