// A settable clock for tests, with real calendar arithmetic: advancing it
// crosses months, years and leap days as the calendar does. It keeps the
// wall clock and the steady clock apart, so a test can step the wall clock
// (as a daylight saving change or a time sync does) while no time passes.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/date_time.h"

namespace platform {

// A clock that stands still until told to move.
class FakeClock : public ClockService {
 public:
  // Starts at 1 January 2000, 00:00:00, its steady clock at 0.
  FakeClock();
  ~FakeClock() override;
  // Installs this clock in place of the machine's until it is destroyed.
  void Install();

  // Sets the wall clock; the steady clock stays where it is.
  // Out-of-range fields roll over as the calendar does (31 April is 1 May).
  void Set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  // Time passes: both clocks move on by whole seconds. The steady clock
  // never goes back: a negative count moves the wall clock alone.
  void Advance(long long seconds);
  // The wall clock is put forward or back; no time passes.
  void StepWallClock(long long seconds);
  // Puts the steady clock at a reading of its own, in seconds.
  void SetSteadySeconds(long long seconds) { steadyMilliseconds_ = seconds * 1000; }
  void SetHundredths(int hundredths) { hundredths_ = static_cast<uint8_t>(hundredths % 100); }
  // After each reading of either clock, time passes by this many seconds,
  // so a loop that waits for time to pass ends without real waiting.
  void AdvanceOnEachTimeRead(long long seconds) { stepPerRead_ = seconds; }

  DosDateTime Now() override;
  int64_t SteadyMilliseconds() override;

  int wallReads = 0;
  int steadyReads = 0;

 private:
  long long seconds_ = 0;  // the wall clock, since 1970, on a calendar without time zones
  long long steadyMilliseconds_ = 0;
  uint8_t hundredths_ = 0;
  long long stepPerRead_ = 0;
  bool installed_ = false;
};

}  // namespace platform
