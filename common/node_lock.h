// A lock between the door's copies on the nodes of a BBS: an exclusive
// POSIX record lock on byte 0 of a lock file, which the system drops when a
// process dies and which network file systems carry. The lock file is made
// when missing and never deleted.
#pragma once

#include <string_view>

#include "platform/dos_files.h"

// Opens (or makes) the lock file and waits until the lock is ours. A file
// error is an unexpected file error.
platform::DosHandle TakeNodeLock(const char* lockFileName);
// Lets go of the lock by closing its file.
void ReleaseNodeLock(platform::DosHandle& handle, std::string_view lockFileName);
