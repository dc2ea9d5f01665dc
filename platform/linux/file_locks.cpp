// The Linux file service's byte range locks.
//
// A lock held by another process is waited for, but never for good: the
// range is taken the moment its holder lets go of it, and the wait gives up
// with error 33 (lock violation), holding nothing, at the bound of
// lock_wait.h, at once on a stop signal, and at once when the caller of an
// open FOSSIL port hangs up. Meanwhile the process sleeps in the FOSSIL
// driver's hang-up wait, which keeps the caller's output leaving and holds
// the caller's keys for later.
#include "platform/linux/file_service.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/linux/byte_range.h"
#include "platform/linux/file_errors.h"
#include "platform/lock_wait.h"

namespace platform {

uint16_t LinuxFileService::LockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (file->access == kOpenRead) return kDosAccessDenied;  // a write lock needs write access
  if (length == 0) return kDosOk;  // fcntl would read 0 as "to the end and beyond"
  // Another process's hold on the range ends the wait, with nothing taken,
  // only at the bound, on a stop signal or a hang-up of the caller.
  const RangeLockResult waited = LockRangeWaiting(file->fd, offset, length, LockWaitMilliseconds());
  switch (waited.end) {
    case RangeLockEnd::Taken:
      ReadAfresh();
      return kDosOk;
    case RangeLockEnd::Failed: return DosErrorFor(waited.error, kDosLockViolation);
    case RangeLockEnd::Stopped: return Refused(kDosLockViolation, "a stop signal ended the wait for its lock");
    case RangeLockEnd::HungUp: return Refused(kDosLockViolation, "the caller hung up during the wait for its lock");
    case RangeLockEnd::Bound: break;
  }
  return Refused(kDosLockViolation, "another node or program held its lock beyond the wait");
}

uint16_t LinuxFileService::TryLockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (file->access == kOpenRead) return kDosAccessDenied;
  if (length == 0) return kDosOk;
  struct flock range = ByteRange(F_WRLCK, offset, length);
  while (fcntl(file->fd, F_OFD_SETLK, &range) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return Refused(kDosLockViolation, "another process holds its lock");
    return DosErrorFor(errno, kDosLockViolation);
  }
  ReadAfresh();
  return kDosOk;
}

uint16_t LinuxFileService::UnlockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (length == 0) return kDosOk;
  struct flock range = ByteRange(F_UNLCK, offset, length);
  while (fcntl(file->fd, F_OFD_SETLK, &range) != 0) {
    if (errno != EINTR) return DosErrorFor(errno, kDosLockViolation);
  }
  return kDosOk;
}

}  // namespace platform
