// The lock that serialises the work of several nodes on the ID lists of one
// kind: an exclusive POSIX record lock on byte 0 of the kind's lock file,
// which sits beside the file the list's name finally leads to.
#pragma once

#include <string>

#include "accounts/id_lists.h"
#include "platform/dos_files.h"

// Opens the lock file (creating it when missing) and waits until the lock
// is ours. A file error is an unexpected file error.
ListLock LockListFile(const std::string& lockName);
// The same for the kind's lock file beside its resolved list.
ListLock LockListKind(ListKind kind);

// Lets go of the lock by closing its file.
void UnlockListKind(ListLock& lock);
