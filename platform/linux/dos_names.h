// DOS file names turned into host paths, for the Linux file service. The
// public entry is HostPath() in dos_files.h; these are the pieces the service
// needs beyond it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace platform {

// The first byte of a resolved name: no DOS name can begin with it.
constexpr char kResolvedNameMark = '\x01';

// Maps a DOS name as the file calls do (HostPath, or HostPathForNewName
// with keepLastPart), but answers error 2 (the last part) or 3 (a
// directory) when a part has no exact match and more than one match
// without regard to letter case; conflict then names the first two.
uint16_t MapHostName(const char* dosName, bool keepLastPart, std::string& hostPath, std::string& conflict);

// The host path a DOS name finally stands for: mapped as above, links
// followed to their last target, and the target's directory made absolute
// with every link in it followed. A missing target keeps its leaf, so that
// a create makes it where the link points.
uint16_t ResolveHostName(const char* dosName, std::string& hostPath, std::string& conflict);

// The host path of a DOS name with every part as written, no part looked
// up: the path HostPath() gives whenever each part exists in exactly that
// spelling.
std::string HostPathAsWritten(const char* dosName);

// fstatat from what the kernel holds of the file (AT_STATX_DONT_SYNC), not
// asking a network or FUSE file system again: for a file the call just
// looked up or opened, whose attributes came with that answer. 0, or -1
// and errno.
int StatAsKnown(int directory, const char* path, int flags, struct stat& st);

// What stands at a host path as far as its kind and identity go: its type,
// device and inode number, and a link's length. These never change for a
// file, so they are taken from the look-up that finds it, without asking a
// network or FUSE file system once more for attributes that another machine
// may have changed since (permission bits, size and times are not to be
// read from the answer). With follow, a link is followed. 0, or -1 and errno.
int LookAt(const std::string& hostPath, bool follow, struct stat& st);

// Like HostPath(), except that the last part keeps its spelling even when a
// file of another letter case exists: the name a new directory entry gets.
std::string HostPathForNewName(const char* dosName);

// The directory that holds a host path: "." for a bare name, "/" at the top.
// Trailing slashes of the path are ignored.
std::string HostParentDirectory(const std::string& hostPath);

// The path to give a system call for a host path: the way from the current
// directory when the two share a directory below the root ("NAME" for a
// file of the current directory, "." for the directory itself,
// "../../RG/DATA/USERS.DAT" for one beside it), any other path as it is. A
// network or FUSE file system with its caches off looks up every directory
// of a path afresh, a round trip each, while a step up to a parent is taken
// from what the kernel holds. The current directory is asked each time (a
// call of the kernel's own, which asks no file system), so a directory
// renamed or changed since never takes another's files; its path names
// real directories only, so the steps up reach the directories the path
// names.
std::string CallPath(const std::string& hostPath);

}  // namespace platform
