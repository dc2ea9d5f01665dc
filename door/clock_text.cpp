// Counts of seconds as clock texts.
#include "door/clock_text.h"

#include "common/text_helpers.h"

// Splits a count of seconds by division and remainder: 3725 gives 01:02:05 with hours, 62:05
// without. Minutes standing first are not padded, so 5 gives 0:05.
std::string ClockText(bool minus, int64_t seconds, ClockLayout layout) {
  std::string text = minus ? "-" : "";
  if (layout == ClockLayout::HoursMinutesSeconds) {
    text += TwoDigitText(static_cast<int32_t>(seconds / 3600));
    text += ":";
    text += TwoDigitText(static_cast<int32_t>(seconds % 3600 / 60));
  } else {
    text += NumberText(static_cast<int32_t>(seconds / 60));
  }
  text += ":";
  text += TwoDigitText(static_cast<int32_t>(seconds % 60));
  return text;
}
