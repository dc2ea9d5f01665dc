// A lock between the door's copies on the nodes of a BBS: an exclusive
// POSIX record lock on byte 0 of a lock file, which the system drops when a
// process dies and which network file systems carry. The lock file is made
// when missing and never deleted; it is one of the door's own names, so a
// link standing there is removed and reported, never followed.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_files.h"

// Opens (or makes) the lock file and waits until the lock is ours. A file
// error is an unexpected file error.
platform::DosHandle TakeNodeLock(const char* lockFileName);
// Takes the lock, waiting for it when `wait` (within the bound of
// platform/lock_wait.h), else only when no one holds it: error 33 when
// another does. Every error is answered, with nothing held.
uint16_t LockNode(const char* lockFileName, bool wait, platform::DosHandle& handle);
// Takes one byte of the lock file, at `offset`, only when no one holds it:
// error 33 when another does. Every error is answered, with nothing held.
uint16_t LockNodeRange(const char* lockFileName, uint32_t offset, platform::DosHandle& handle);
// Lets go of the lock by closing its file.
void ReleaseNodeLock(platform::DosHandle& handle, std::string_view lockFileName);
