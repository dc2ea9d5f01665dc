// The door session clock.
#include "door/session_clock.h"

#include "platform/date_time.h"

int32_t ClockSeconds() {
  // The steady clock never goes back; unsigned arithmetic wraps the reading
  // at 32 bits, and the key wait takes differences in the same arithmetic.
  const int64_t milliseconds = platform::GetSteadyMilliseconds();
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(milliseconds / 1000)));
}
