// The bound of a lock wait, from the setting DOOR_LOCK_WAIT.
#include "platform/lock_wait.h"

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

constexpr const char* kSetting = "DOOR_LOCK_WAIT";

// The setting's seconds, or -1 when it is set but cannot be used; the
// default when it is not set.
int SettingSeconds() {
  const char* value = std::getenv(kSetting);
  if (value == nullptr) return kDefaultLockWaitSeconds;
  const std::string_view text(value);
  if (text.empty()) return -1;
  int seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    seconds = seconds * 10 + (c - '0');
    if (seconds > kLargestLockWaitSeconds) return -1;
  }
  return seconds;
}

}  // namespace

int LockWaitMilliseconds() {
  const int seconds = SettingSeconds();
  return (seconds < 0 ? kDefaultLockWaitSeconds : seconds) * 1000;
}

std::string LockWaitSettingProblem() {
  if (SettingSeconds() >= 0) return "";
  return std::string("The setting ") + kSetting + "=" + std::getenv(kSetting) +
         " is not a number of seconds from 0 to " + std::to_string(kLargestLockWaitSeconds) + ".";
}

}  // namespace platform
