// The lock that serialises the work of several nodes on the ID lists of one
// kind: an exclusive POSIX record lock on byte 0 of the kind's lock file.
#pragma once

#include "accounts/id_lists.h"
#include "platform/dos_files.h"

// Opens the kind's lock file (creating it when missing) and waits until the
// lock is ours. A file error is an unexpected file error.
ListLock LockListKind(ListKind kind);

// Lets go of the lock by closing its file.
void UnlockListKind(ListLock& lock);
