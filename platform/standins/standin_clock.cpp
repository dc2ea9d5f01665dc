// The settable clock. The wall clock is kept as seconds on a calendar
// without time zones or daylight saving (timegm and gmtime_r), so that
// every day has 86400 seconds and advancing never meets a skipped or
// doubled hour; its steps are made on purpose with StepWallClock.
#include "platform/standins/standin_clock.h"

#include <time.h>

namespace platform {

FakeClock::FakeClock() { Set(2000, 1, 1); }

FakeClock::~FakeClock() {
  if (installed_) InstallClockService(nullptr);
}

void FakeClock::Install() {
  InstallClockService(this);
  installed_ = true;
}

void FakeClock::Set(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  seconds_ = static_cast<long long>(timegm(&fields));
}

void FakeClock::Advance(long long seconds) {
  seconds_ += seconds;
  if (seconds > 0) steadyMilliseconds_ += seconds * 1000;
}

void FakeClock::StepWallClock(long long seconds) { seconds_ += seconds; }

DosDateTime FakeClock::Now() {
  ++wallReads;
  const time_t moment = static_cast<time_t>(seconds_);
  std::tm fields{};
  gmtime_r(&moment, &fields);
  DosDateTime now;
  now.date.year = static_cast<uint16_t>(fields.tm_year + 1900);
  now.date.month = static_cast<uint8_t>(fields.tm_mon + 1);
  now.date.day = static_cast<uint8_t>(fields.tm_mday);
  now.date.dayOfWeek = static_cast<uint8_t>(fields.tm_wday);
  now.time.hour = static_cast<uint8_t>(fields.tm_hour);
  now.time.minute = static_cast<uint8_t>(fields.tm_min);
  now.time.second = static_cast<uint8_t>(fields.tm_sec);
  now.time.hundredths = hundredths_;
  Advance(stepPerRead_);
  return now;
}

int64_t FakeClock::SteadyMilliseconds() {
  ++steadyReads;
  const int64_t reading = steadyMilliseconds_;
  Advance(stepPerRead_);
  return reading;
}

}  // namespace platform
