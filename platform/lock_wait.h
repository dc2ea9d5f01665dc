// A wait for a lock. A byte range lock held by another process (a stuck
// node, a program that locked USERS.DAT) must never hold the door for good:
// the wait gives up after a bound, and at once on a stop signal or when the
// caller hangs up; until then it takes the range the moment its holder lets
// go of it.
//
// The setting DOOR_LOCK_WAIT gives the bound in whole seconds, from 0 (one
// try, no wait) to 3600; without it the bound is 30 seconds.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr int kDefaultLockWaitSeconds = 30;
constexpr int kLargestLockWaitSeconds = 3600;
// How often a waiting lock is tried again where the wait cannot be woken by
// the release itself (no thread can be started to wait in the kernel).
constexpr int kLockRetryMs = 50;

// The bound in force, in milliseconds; an unusable setting gives the default.
int LockWaitMilliseconds();

// A message naming the setting when DOOR_LOCK_WAIT is set to anything but a
// whole number of seconds in range; empty otherwise.
std::string LockWaitSettingProblem();

// How a wait for a range ended.
enum class RangeLockEnd {
  Taken,    // the range is held
  Failed,   // the system refused it for another reason than a holder (error)
  Bound,    // another still held it when the bound ran out
  Stopped,  // a stop signal came while another held it
  HungUp,   // the caller of an open FOSSIL port hung up while another held it
};

struct RangeLockResult {
  RangeLockEnd end = RangeLockEnd::Failed;
  int error = 0;  // the errno of a Failed wait
};

// Takes a write lock on `length` bytes from `offset` of the open file
// description `fd`, waiting at most boundMs while another holds any of
// them; a free range is taken at once, even after a stop signal. While it
// waits, the caller's queued output keeps leaving and the caller's keys are
// taken into the port's buffer, where the door still finds them. A wait
// that does not end Taken holds nothing of the range. The range must not
// overlap one that the same descriptor holds already: a range given up
// after the system granted it is let go whole. On a file system whose lock
// waits no signal can cut short, a given-up wait may still be granted the
// range later, and lets go of it at once: after a wait that failed, the
// caller closes the handle rather than lock through it again.
RangeLockResult LockRangeWaiting(int fd, uint32_t offset, uint32_t length, int boundMs);

}  // namespace platform
