// The host paths of the Linux file service's calls: the path that a name
// stands for, the opening of one, and what stands at one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace platform {

// The host path of a name for a file call: a resolved name as it is, any
// other mapped by the DOS rules. A name whose part has letter-case twins
// and no exact match is refused. The call is noted as being about the path.
uint16_t PathOf(const char* name, bool keepLastPart, std::string& path);

// A host path made absolute from the current directory, as a report names
// it.
std::string FromCurrentDirectory(std::string path);

// Opens a host path without blocking on a device or a pipe, close-on-exec
// and never as the controlling terminal; -1 and errno on failure.
int OpenHostFile(const std::string& path, int flags, mode_t permissions = 0);

// What the open of a descriptor just learnt of its file (type, permission
// bits, size, identity), as fstat gives it but from what the kernel holds:
// a network or FUSE file system answers the open's own look-up with the
// file's attributes, so asking again would be one more round trip for the
// same answer. Only for a file opened by this very call; -1 and errno on
// failure.
int StatJustOpened(int fd, struct stat& st);

// Puts an opened descriptor back to ordinary blocking reads and writes.
void MakeBlocking(int fd);

// True when no one may write the file: the old platform's read-only attribute.
inline bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// True for what can be opened as a file: regular files and character devices.
inline bool IsOpenable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); }

// True when the path is a symbolic link that leads nowhere.
bool IsDanglingLink(const std::string& path);

}  // namespace platform
