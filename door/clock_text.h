// Counts of seconds as clock texts: the status line's counters and the
// time left of the closing lines.
#pragma once

#include <cstdint>
#include <string>

// How a clock text is laid out.
enum class ClockLayout : uint8_t {
  MinutesSeconds,       // M:SS, the minutes in as many digits as they take
  HoursMinutesSeconds,  // HH:MM:SS, the hours in two digits or more
};

// "-" when minus is set, then the seconds (0 or more) in the layout. The
// sign is the caller's to give: the status line shows a time that has run
// out as "-0:00", while the closing lines write none before 00:00:00.
std::string ClockText(bool minus, int64_t seconds, ClockLayout layout);
