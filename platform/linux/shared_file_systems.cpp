// Telling network and FUSE file systems from local ones, and reading
// afresh on them.
#include "platform/linux/shared_file_systems.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// The file system magic numbers statfs gives for the shared kinds.
constexpr uint32_t kSharedMagic[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2 and 3
    0x65735546,  // FUSE
    0x00C36400,  // Ceph
    0x01021997,  // 9P
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x47504653,  // GPFS
    0x0BD00BD0,  // Lustre
    0x013111A8,  // IBRIX
    0x73757245,  // Coda
    0x564C,      // NCP
};

bool IsSharedMagic(uint32_t magic) {
  for (const uint32_t shared : kSharedMagic) {
    if (shared == magic) return true;
  }
  return false;
}

// The devices already asked about.
struct KnownDevice {
  dev_t device = 0;
  bool shared = false;
};
constexpr int kKnownDevices = 8;
KnownDevice known[kKnownDevices];
int knownCount = 0;

// The type the mount table gives for the device, "" when it is not there.
std::string MountedType(dev_t device) {
  FILE* table = fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return "";
  std::string type;
  char line[4096];
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  while (type.empty() && fgets(line, sizeof line, table) != nullptr) {
    // "id parent major:minor root mountpoint options [optional...] - type source ..."
    char* fields[5] = {};
    char* rest = line;
    for (char*& field : fields) field = strsep(&rest, " ");
    if (fields[2] == nullptr || wanted != fields[2] || rest == nullptr) continue;
    char* dash = std::strstr(rest, " - ");
    if (dash == nullptr) continue;
    char* after = dash + 3;
    type = strsep(&after, " \n");
  }
  fclose(table);
  return type;
}

}  // namespace

bool OnSharedFileSystem(int fd, dev_t device) {
  for (int i = 0; i < knownCount; ++i) {
    if (known[i].device == device) return known[i].shared;
  }
  struct statfs about;
  const bool shared = fstatfs(fd, &about) == 0 && IsSharedMagic(static_cast<uint32_t>(about.f_type));
  if (knownCount < kKnownDevices) known[knownCount++] = KnownDevice{device, shared};
  return shared;
}

std::string SharedFileSystemType(const std::string& hostPath) {
  struct statfs about;
  struct stat st;
  if (statfs(hostPath.c_str(), &about) != 0 || stat(hostPath.c_str(), &st) != 0) return "";
  if (!IsSharedMagic(static_cast<uint32_t>(about.f_type))) return "";
  const std::string type = MountedType(st.st_dev);
  return type.empty() ? "network" : type;
}

void DropCachedPages(int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

}  // namespace platform
