// The Linux file service's commits: a file's data and size put on disk, and
// the directory entry of a name after a create, rename or delete.
#include "platform/linux/file_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/dos_names.h"
#include "platform/linux/file_errors.h"
#include "platform/linux/file_paths.h"

namespace platform {
namespace {

// Puts a descriptor's data on disk; a descriptor that cannot be synchronised
// (a device, a read-only file system) has nothing to put there.
uint16_t SyncDescriptor(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return kDosOk;
    return DosErrorFor(errno, kDosWriteFault);
  }
  return kDosOk;
}

// The directories whose entries the door puts on disk, kept open for the
// run: each commit is then one call, not three, which on a network file
// system is a round trip each. The door never removes or replaces a
// directory, so the one open under a path stays the one there.
struct OpenDirectory {
  std::string path;
  int fd = -1;
};
constexpr int kOpenDirectories = 4;
OpenDirectory openDirectories[kOpenDirectories];
int nextDirectory = 0;

// A descriptor of the directory, opened once; -1 and errno on failure.
int DirectoryDescriptor(const std::string& directory) {
  for (const OpenDirectory& open : openDirectories) {
    if (open.fd >= 0 && open.path == directory) return open.fd;
  }
  const int fd = OpenHostFile(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fd;
  OpenDirectory& slot = openDirectories[nextDirectory];
  nextDirectory = (nextDirectory + 1) % kOpenDirectories;
  if (slot.fd >= 0) close(slot.fd);
  slot = OpenDirectory{directory, fd};
  return fd;
}

// Forgets a kept directory whose descriptor failed.
void ForgetDirectory(int fd) {
  for (OpenDirectory& open : openDirectories) {
    if (open.fd == fd) {
      close(fd);
      open = OpenDirectory{};
    }
  }
}

}  // namespace

uint16_t LinuxFileService::Commit(DosHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  return SyncDescriptor(file->fd);
}

uint16_t LinuxFileService::CommitDirectory(const char* name) {
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  const std::string directory = HostParentDirectory(path);
  const int fd = DirectoryDescriptor(directory);
  if (fd < 0) {
    return errno == ENOENT ? uint16_t{kDosPathNotFound} : DosErrorFor(errno, kDosAccessDenied);
  }
  const uint16_t result = SyncDescriptor(fd);
  // The next commit opens the directory afresh: a stale handle on a network
  // file system, say, is not kept.
  if (result != kDosOk) ForgetDirectory(fd);
  return result;
}

}  // namespace platform
