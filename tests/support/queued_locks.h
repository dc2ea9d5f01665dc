// The kernel's own account of the record locks on a file (/proc/locks): how
// many requests wait blocked in the kernel for a lock on it. A request
// queued there is granted by the release itself; a wait that only tried the
// lock now and then would never show as one.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace doortest {

// The requests blocked on a lock of the file; -1 when the file or the
// kernel's table cannot be read.
inline int BlockedLockRequests(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  // Each line names its file as major:minor:inode, the device in hex.
  char file[64];
  std::snprintf(file, sizeof file, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream table("/proc/locks");
  if (!table) return -1;
  int blocked = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.find(" -> ") != std::string::npos && (line + " ").find(file) != std::string::npos) ++blocked;
  }
  return blocked;
}

}  // namespace doortest
