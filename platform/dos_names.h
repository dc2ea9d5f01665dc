// DOS file names turned into host paths, for the Linux file service. The
// public entry is HostPath() in dos_files.h; these are the pieces the service
// needs beyond it.
#pragma once

#include <string>

namespace platform {

// Like HostPath(), except that the last part keeps its spelling even when a
// file of another letter case exists: the name a new directory entry gets.
std::string HostPathForNewName(const char* dosName);

// The directory that holds a host path: "." for a bare name, "/" at the top.
// Trailing slashes of the path are ignored.
std::string HostParentDirectory(const std::string& hostPath);

}  // namespace platform
