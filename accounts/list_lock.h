// The lock that serialises the changes of one kind's list between nodes:
// an exclusive POSIX record lock on byte 0 of the kind's lock file, which
// sits beside the file the list's name finally leads to
// (common/node_lock.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_files.h"

// A held lock on the lists of one kind.
struct ListLock {
  platform::DosHandle handle = -1;
};

// Opens the lock file (making it when missing) and waits until the lock is
// ours. A file error is an unexpected file error.
ListLock LockListFile(const std::string& lockName);
// The same without the stop: waiting when `wait`, else taking the lock only
// when no live node holds it (error 33 at once when one does). Nothing is
// held on any error.
uint16_t LockListFileOr(const std::string& lockName, bool wait, ListLock& lock);
// Lets go of the lock by closing its file; a lock not held is left alone.
void UnlockList(ListLock& lock);
