// The Linux file service's opens and creates: an existing file in an open
// mode, a door's own file never through a link, a new file where nothing
// stands, and a create that empties an existing file in place.
#include "platform/linux/file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/dos_names.h"
#include "platform/linux/file_errors.h"
#include "platform/linux/file_paths.h"

namespace platform {
namespace {

// True when the open mode's access and sharing codes are known.
bool ValidOpenMode(uint8_t mode) {
  return (mode & 0x07) <= kOpenReadWrite && ((mode >> 4) & 0x07) <= (kShareDenyNone >> 4);
}

// Opens an existing file for Open and OpenOwn. An own file is reached only
// as a regular file under its own name, never through a link, and it is
// the door's whatever mode it took: one it may not write is given its
// owner's write bit back, where the door owns it, rather than refused.
uint16_t OpenExisting(const char* name, uint8_t mode, bool own, int& fd, uint8_t& access, struct stat& st) {
  fd = -1;
  access = mode & 0x07;
  const int flags = (access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR) |
                    (own ? O_NOFOLLOW : 0) | ((mode & kOpenAppending) != 0 && access != kOpenRead ? O_APPEND : 0);
  std::string path;
  // A DOS name whose parts all stand as written is opened without a look
  // at each part first: the open finds them.
  const std::string written = name[0] == kResolvedNameMark ? std::string() : HostPathAsWritten(name);
  int writtenError = ENOENT;
  if (!written.empty()) {
    Calling(written);
    fd = OpenHostFile(written, flags);
    if (fd >= 0) path = written;
    writtenError = errno;
  }
  if (fd < 0) {
    if (const uint16_t refused = PathOf(name, false, path)) return refused;
    if (path != written) {
      fd = OpenHostFile(path, flags);
    } else {
      errno = writtenError;
    }
  }
  if (fd < 0 && own && errno == EACCES && access != kOpenRead) {
    struct stat named;
    const std::string call = CallPath(path);
    if (lstat(call.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
        chmod(call.c_str(), named.st_mode | S_IWUSR) == 0) {
      fd = OpenHostFile(path, flags);
    }
  }
  if (fd < 0) {
    if (own && errno == ELOOP) return Refused(kDosAccessDenied, "a symbolic link stands at a name of the door's own");
    return DosErrorForName(errno, path);
  }
  const bool usable = StatJustOpened(fd, st) == 0 && (own ? S_ISREG(st.st_mode) : IsOpenable(st));
  if (!usable || (!own && access != kOpenRead && IsReadOnly(st))) {
    close(fd);
    fd = -1;
    return Refused(kDosAccessDenied, !usable ? "it is no file the door can open (a directory, a pipe or a link)"
                                             : "the file is read-only (no one may write it)");
  }
  MakeBlocking(fd);
  return kDosOk;
}

}  // namespace

uint16_t LinuxFileService::OpenExistingFile(const char* name, uint8_t mode, bool own, DosHandle& handle) {
  handle = -1;
  if (!ValidOpenMode(mode)) return kDosInvalidAccess;
  if (!HasRoom()) return kDosTooManyOpenFiles;
  int fd = -1;
  uint8_t access = 0;
  struct stat st;
  if (const uint16_t error = OpenExisting(name, mode, own, fd, access, st)) return error;
  return Enter(fd, access, S_ISREG(st.st_mode), &st, handle);
}

uint16_t LinuxFileService::Open(const char* name, uint8_t mode, DosHandle& handle) {
  return OpenExistingFile(name, mode, false, handle);
}

uint16_t LinuxFileService::OpenOwn(const char* name, uint8_t mode, DosHandle& handle) {
  return OpenExistingFile(name, mode, true, handle);
}

uint16_t LinuxFileService::CreateNew(const char* name, DosHandle& handle) {
  handle = -1;
  if (!HasRoom()) return kDosTooManyOpenFiles;
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  // O_EXCL never follows a link at the name: the create fails on it.
  const int fd = OpenHostFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Refused(kDosFileExists, "something already stands at the name");
    return DosErrorForName(errno, path);
  }
  MakeBlocking(fd);
  return Enter(fd, kOpenReadWrite, true, nullptr, handle);
}

uint16_t LinuxFileService::Create(const char* name, uint16_t attributes, DosHandle& handle) {
  handle = -1;
  if ((attributes & (kAttrDirectory | kAttrVolumeLabel)) != 0) return kDosAccessDenied;
  if (!HasRoom()) return kDosTooManyOpenFiles;  // before the disk is touched
  std::string existing;
  if (const uint16_t refused = PathOf(name, false, existing)) return refused;
  // The name is made as written where nothing stands. An existing file is
  // emptied in place, after its attribute is checked, so a read-only file is
  // never cut; a file that goes in between is made on the second round.
  for (int round = 0; round < 2; ++round) {
    bool made = true;
    int fd = OpenHostFile(existing, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = OpenHostFile(existing, O_RDWR);
      // A link whose target is missing: the file is made where it points.
      if (fd < 0 && errno == ENOENT && IsDanglingLink(existing)) {
        fd = OpenHostFile(existing, O_RDWR | O_CREAT, 0666);
        made = true;
      }
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0) return DosErrorForName(errno, existing);
    struct stat st;
    if (StatJustOpened(fd, st) != 0 || !IsOpenable(st) || (!made && IsReadOnly(st))) {
      close(fd);
      return kDosAccessDenied;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (!made && regular && ftruncate(fd, 0) != 0) {
      const int error = errno;
      close(fd);
      return DosErrorFor(error, kDosWriteFault);
    }
    if (!made) st.st_size = 0;
    // The handle stays writable; the attribute governs later opens.
    if ((attributes & kAttrReadOnly) != 0 && regular) fchmod(fd, st.st_mode & 07555);
    MakeBlocking(fd);
    return Enter(fd, kOpenReadWrite, regular, &st, handle);
  }
  return kDosAccessDenied;
}

}  // namespace platform
