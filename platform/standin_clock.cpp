// The settable clock. The moment is kept as seconds on a calendar without
// time zones or daylight saving (timegm and gmtime_r), so that every day
// has 86400 seconds and advancing never meets a skipped or doubled hour.
#include "platform/standin_clock.h"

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

void FakeClock::Advance(long long seconds) { seconds_ += seconds; }

std::tm FakeClock::Fields() const {
  time_t moment = static_cast<time_t>(seconds_);
  std::tm fields{};
  gmtime_r(&moment, &fields);
  return fields;
}

DosDate FakeClock::Date() {
  ++dateReads;
  std::tm fields = Fields();
  DosDate date;
  date.year = static_cast<uint16_t>(fields.tm_year + 1900);
  date.month = static_cast<uint8_t>(fields.tm_mon + 1);
  date.day = static_cast<uint8_t>(fields.tm_mday);
  date.dayOfWeek = static_cast<uint8_t>(fields.tm_wday);
  return date;
}

DosTime FakeClock::Time() {
  ++timeReads;
  std::tm fields = Fields();
  DosTime time;
  time.hour = static_cast<uint8_t>(fields.tm_hour);
  time.minute = static_cast<uint8_t>(fields.tm_min);
  time.second = static_cast<uint8_t>(fields.tm_sec);
  time.hundredths = hundredths_;
  seconds_ += stepPerTimeRead_;
  return time;
}

}  // namespace platform
