// Host paths for the Linux file service: the path of each call's name, the
// opening of a path, and the absolute paths and file system types that the
// sysop's reports name.
#include "platform/linux/file_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_files.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/file_errors.h"
#include "platform/linux/shared_file_systems.h"

namespace platform {

uint16_t PathOf(const char* name, bool keepLastPart, std::string& path) {
  if (name[0] == kResolvedNameMark) {
    path = name + 1;
    Calling(path);
    return kDosOk;
  }
  std::string conflict;
  const uint16_t error = MapHostName(name, keepLastPart, path, conflict);
  Calling(error == kDosOk ? path : HostPath(name));
  if (error != kDosOk) return Refused(error, "names that differ only in letter case: " + conflict);
  return kDosOk;
}

std::string FromCurrentDirectory(std::string path) {
  if (path.empty() || path.front() != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) path = std::string(here) + "/" + path;
  }
  return path;
}

int OpenHostFile(const std::string& path, int flags, mode_t permissions) {
  int fd;
  do {
    fd = open(CallPath(path).c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int StatJustOpened(int fd, struct stat& st) { return StatAsKnown(fd, "", AT_EMPTY_PATH, st); }

void MakeBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool IsDanglingLink(const std::string& path) {
  struct stat st;
  const std::string call = CallPath(path);
  return lstat(call.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(call.c_str(), &st) != 0;
}

std::string AbsoluteHostPath(const char* dosName) { return FromCurrentDirectory(HostPath(dosName)); }

std::string SharedFileSystemOf(const char* dosName) {
  const std::string path = FromCurrentDirectory(HostPath(dosName));
  struct stat st;
  // A file not made yet goes where its directory is.
  return SharedFileSystemType(stat(path.c_str(), &st) == 0 ? path : HostParentDirectory(path));
}

}  // namespace platform
