// How long a wait for a lock lasts at most. A byte range lock held by
// another process (a stuck node, a program that locked USERS.DAT) must
// never hold the door for good: the wait gives up after this bound, and
// at once on a stop signal or when the caller hangs up.
//
// The setting DOOR_LOCK_WAIT gives the bound in whole seconds, from 0 (one
// try, no wait) to 3600; without it the bound is 30 seconds.
#pragma once

#include <string>

namespace platform {

constexpr int kDefaultLockWaitSeconds = 30;
constexpr int kLargestLockWaitSeconds = 3600;
// How often a waiting lock is tried again.
constexpr int kLockRetryMs = 50;

// The bound in force, in milliseconds; an unusable setting gives the default.
int LockWaitMilliseconds();

// A message naming the setting when DOOR_LOCK_WAIT is set to anything but a
// whole number of seconds in range; empty otherwise.
std::string LockWaitSettingProblem();

}  // namespace platform
