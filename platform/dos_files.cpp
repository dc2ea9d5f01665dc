// The Linux file service: DOS file calls answered with POSIX calls.
//
// Handles are small numbers from 5 upwards, as the old platform gave them
// after its five standard handles, kept in a table of 60 open files. Every
// descriptor is opened close-on-exec. What the old platform decided by its
// file attributes is decided here by the permission bits: a file without any
// write bit is read-only, and that is checked by the service itself, because
// the superuser would otherwise write and delete it regardless. Sharing modes
// are accepted and never conflict; LockRange gives the real exclusion.
//
// Deviations chosen where the old platform had no clear answer: a seek to a
// position before the start or past 4 GiB fails with error 25 and leaves the
// position alone; a write that cannot be completed reports the bytes that did
// go out and the error; LockRange needs write access (error 5 otherwise) and
// a lock of length 0 takes nothing; an unknown access or sharing code in the
// open mode gives error 12.
//
// Nodes may run on several machines sharing the BBS tree over a network or
// FUSE file system, whose clients keep pages of a file that another machine
// has changed since. A file there is read afresh: its cached pages are
// dropped when it is opened and whenever the door takes a lock, so that
// what is read under a lock is the file as it stands once the lock is held.
// A stale handle (ESTALE, a file another machine removed or replaced) is a
// missing file, error 2.
//
// A lock held by another process is waited for, but never for good: the
// range is taken the moment its holder lets go of it, and the wait gives up
// with error 33 (lock violation), holding nothing, at the bound of
// lock_wait.h, at once on a stop signal, and at once when the caller of an
// open FOSSIL port hangs up. Meanwhile the process sleeps in the FOSSIL
// driver's hang-up wait, which keeps the caller's output leaving and holds
// the caller's keys for later.
#include "platform/dos_files.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/shared_file_systems.h"
#include "platform/lock_wait.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr DosHandle kFirstHandle = 5;
constexpr int kHandleCount = 60;
constexpr uint32_t kLargestPosition = 0xFFFFFFFFu;

// The DOS error number for each errno a file call can give. An errno not in
// the table takes the error of the call that met it (read, write, or other).
struct ErrnoToDos {
  int error;
  uint16_t dos;
};
constexpr ErrnoToDos kErrnoTable[] = {
    {ENOENT, kDosFileNotFound},  // 3 instead when the directory is missing
    // A network file system's name for a file that another machine removed
    // or replaced: it is gone.
    {ESTALE, kDosFileNotFound},
    {ENOTDIR, kDosPathNotFound},
    {ENAMETOOLONG, kDosPathNotFound},
    {ELOOP, kDosPathNotFound},
    {EMFILE, kDosTooManyOpenFiles},
    {ENFILE, kDosTooManyOpenFiles},
    {EACCES, kDosAccessDenied},
    {EPERM, kDosAccessDenied},
    {EROFS, kDosAccessDenied},
    {EISDIR, kDosAccessDenied},
    {EEXIST, kDosAccessDenied},
    {ETXTBSY, kDosAccessDenied},
    {EBUSY, kDosAccessDenied},
    {ENOTEMPTY, kDosAccessDenied},
    {EXDEV, kDosNotSameDevice},
    {EBADF, kDosInvalidHandle},
    {ENOSPC, kDosWriteFault},
    {EDQUOT, kDosWriteFault},
    {EFBIG, kDosWriteFault},
    {EDEADLK, kDosLockViolation},
    {ENOLCK, kDosLockViolation},
};

// The last file call that failed, for the sysop's report: the host path it
// was about, set as each call names its file, and the system's cause.
FileFailure lastFailure;
std::string currentPath;
// Calls that named a file or a handle, so that a report takes a failure
// only while it is one of the last few calls, not one a caller passed over
// long before.
uint64_t callsMade = 0;
uint64_t failedAtCall = 0;
constexpr uint64_t kFreshCalls = 4;

// A call begins, about the host path.
void Calling(const std::string& path) {
  currentPath = path;
  ++callsMade;
}

// A host path made absolute from the current directory, as a report names
// it.
std::string FromCurrentDirectory(std::string path) {
  if (path.empty() || path.front() != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) path = std::string(here) + "/" + path;
  }
  return path;
}

// Notes a failure of the call in progress; answers the error.
uint16_t Refused(uint16_t error, std::string cause) {
  const std::string path = currentPath.empty() ? currentPath : FromCurrentDirectory(currentPath);
  lastFailure = FileFailure{error, path, std::move(cause)};
  failedAtCall = callsMade;
  return error;
}

// The DOS error for an errno; otherwise is the answer for one not in the table.
uint16_t DosErrorFor(int error, uint16_t otherwise) {
  uint16_t dos = otherwise;
  for (const ErrnoToDos& entry : kErrnoTable) {
    if (entry.error == error) {
      dos = entry.dos;
      break;
    }
  }
  return Refused(dos, std::strerror(error));
}

// Error 2 when the directory of the path exists, else 3, as the old platform
// told a missing file from a missing directory.
uint16_t MissingNameError(const std::string& hostPath) {
  struct stat st;
  const std::string directory = HostParentDirectory(hostPath);
  const bool folderThere = stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return Refused(folderThere ? kDosFileNotFound : kDosPathNotFound,
                 folderThere ? "No such file" : "No such directory: " + directory);
}

// The DOS error for an errno met while handling a named file.
uint16_t DosErrorForName(int error, const std::string& hostPath) {
  return error == ENOENT ? MissingNameError(hostPath) : DosErrorFor(error, kDosAccessDenied);
}

// The host path of a name for a file call: a resolved name as it is, any
// other mapped by the DOS rules. A name whose part has letter-case twins
// and no exact match is refused.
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

// True when no one may write the file: the old platform's read-only attribute.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// True when the path is a symbolic link that leads nowhere.
bool IsDanglingLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0;
}

// True for what can be opened as a file: regular files and character devices.
bool IsOpenable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); }

// One entry of the handle table.
struct OpenFile {
  int fd = -1;           // -1 while the entry is free
  uint8_t access = 0;    // kOpenRead, kOpenWrite or kOpenReadWrite
  bool regular = false;  // a regular file, not a device
  bool shared = false;   // on a network or FUSE file system, read afresh under a lock
  std::string path;      // the host path it was opened by, for reports
  // What the open itself learnt of the file: its identity, which an open
  // file keeps, and its size, for a seek to the end straight after the open
  // (any other call on the file, or a lock taken, forgets it). On a network
  // file system each look costs a round trip.
  bool identified = false;
  FileIdentity identity;
  bool sizeFresh = false;
  off_t size = 0;
};

// The file service on top of Linux.
class LinuxFileService : public FileService {
 public:
  uint16_t Open(const char* name, uint8_t mode, DosHandle& handle) override;
  uint16_t Create(const char* name, uint16_t attributes, DosHandle& handle) override;
  uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Seek(DosHandle handle, int32_t offset, SeekOrigin origin, uint32_t& position) override;
  uint16_t Close(DosHandle handle) override;
  uint16_t Rename(const char* from, const char* to) override;
  uint16_t Delete(const char* name) override;
  uint16_t GetAttributes(const char* name, uint16_t& attributes) override;
  uint16_t Commit(DosHandle handle) override;
  uint16_t CommitDirectory(const char* name) override;
  uint16_t LockRange(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint16_t UnlockRange(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint16_t TryLockRange(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint16_t Inspect(const char* name, NameKind& kind) override;
  uint16_t CreateNew(const char* name, DosHandle& handle) override;
  uint16_t OpenOwn(const char* name, uint8_t mode, DosHandle& handle) override;
  uint16_t DeleteOwn(const char* name) override;
  uint16_t IdentifyOpen(DosHandle handle, FileIdentity& identity) override;
  uint16_t IdentifyName(const char* name, FileIdentity& identity) override;

 private:
  // The open file of a handle, or nullptr when the handle is not open.
  OpenFile* Find(DosHandle handle);
  // True while the table has room for one more file.
  bool HasRoom() const;
  // Enters an open descriptor in the first free entry; closes it when the
  // table is full. A regular file on a shared file system is read afresh
  // from the start: its cached pages may predate the lock that led here.
  // A file made new by this call has nothing cached to drop (st nullptr).
  uint16_t Enter(int fd, uint8_t access, bool regular, const struct stat* st, DosHandle& handle);
  // After a lock is taken: every open file on a shared file system is read
  // afresh, as it stands now that the lock is held.
  void ReadAfresh();
  // Open and OpenOwn.
  uint16_t OpenExistingFile(const char* name, uint8_t mode, bool own, DosHandle& handle);

  OpenFile files_[kHandleCount];
};

OpenFile* LinuxFileService::Find(DosHandle handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kHandleCount) return nullptr;
  OpenFile& file = files_[handle - kFirstHandle];
  if (file.fd < 0) return nullptr;
  Calling(file.path);
  return &file;
}

bool LinuxFileService::HasRoom() const {
  for (const OpenFile& file : files_) {
    if (file.fd < 0) return true;
  }
  return false;
}

uint16_t LinuxFileService::Enter(int fd, uint8_t access, bool regular, const struct stat* st,
                                 DosHandle& handle) {
  const bool shared = regular && st != nullptr && OnSharedFileSystem(fd, st->st_dev);
  if (shared) DropCachedPages(fd);
  for (int i = 0; i < kHandleCount; ++i) {
    if (files_[i].fd < 0) {
      files_[i] = OpenFile{};
      files_[i].fd = fd;
      files_[i].access = access;
      files_[i].regular = regular;
      files_[i].shared = shared;
      files_[i].path = currentPath;
      if (st != nullptr) {
        files_[i].identified = true;
        files_[i].identity = FileIdentity{static_cast<uint64_t>(st->st_dev), static_cast<uint64_t>(st->st_ino)};
        files_[i].sizeFresh = regular;
        files_[i].size = st->st_size;
      }
      handle = static_cast<DosHandle>(kFirstHandle + i);
      return kDosOk;
    }
  }
  close(fd);
  return Refused(kDosTooManyOpenFiles, "the door has too many files open");
}

void LinuxFileService::ReadAfresh() {
  for (OpenFile& file : files_) {
    file.sizeFresh = false;
    if (file.fd >= 0 && file.shared) DropCachedPages(file.fd);
  }
}

// Opens a host path without blocking on a device or a pipe; -1 and errno on failure.
int OpenHostFile(const std::string& path, int flags, mode_t permissions = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Puts an opened descriptor back to ordinary blocking reads and writes.
void MakeBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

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
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  const int flags = (access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR) |
                    (own ? O_NOFOLLOW : 0) | ((mode & kOpenAppending) != 0 && access != kOpenRead ? O_APPEND : 0);
  fd = OpenHostFile(path, flags);
  if (fd < 0 && own && errno == EACCES && access != kOpenRead) {
    struct stat named;
    if (lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
        chmod(path.c_str(), named.st_mode | S_IWUSR) == 0) {
      fd = OpenHostFile(path, flags);
    }
  }
  if (fd < 0) {
    if (own && errno == ELOOP) return Refused(kDosAccessDenied, "a symbolic link stands at a name of the door's own");
    return DosErrorForName(errno, path);
  }
  const bool usable = fstat(fd, &st) == 0 && (own ? S_ISREG(st.st_mode) : IsOpenable(st));
  if (!usable || (!own && access != kOpenRead && IsReadOnly(st))) {
    close(fd);
    fd = -1;
    return Refused(kDosAccessDenied, !usable ? "it is no file the door can open (a directory, a pipe or a link)"
                                             : "the file is read-only (no one may write it)");
  }
  MakeBlocking(fd);
  return kDosOk;
}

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
  // An existing file is emptied in place, after its attribute is checked, so
  // a read-only file is never cut. Otherwise the name is made as written; a
  // file that appears in between is taken as existing on the second round.
  for (int round = 0; round < 2; ++round) {
    bool made = false;
    int fd = OpenHostFile(existing, O_RDWR);
    if (fd < 0 && errno == ENOENT) {
      fd = OpenHostFile(existing, O_RDWR | O_CREAT | O_EXCL, 0666);
      // A link whose target is missing: the file is made where it points.
      if (fd < 0 && errno == EEXIST && IsDanglingLink(existing)) {
        fd = OpenHostFile(existing, O_RDWR | O_CREAT, 0666);
      }
      if (fd < 0 && errno == EEXIST) continue;
      made = true;
    }
    if (fd < 0) return DosErrorForName(errno, existing);
    struct stat st;
    if (fstat(fd, &st) != 0 || !IsOpenable(st) || (!made && IsReadOnly(st))) {
      close(fd);
      return kDosAccessDenied;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (!made && regular && ftruncate(fd, 0) != 0) {
      const int error = errno;
      close(fd);
      return DosErrorFor(error, kDosWriteFault);
    }
    // The handle stays writable; the attribute governs later opens.
    if ((attributes & kAttrReadOnly) != 0 && regular) fchmod(fd, st.st_mode & 07555);
    MakeBlocking(fd);
    return Enter(fd, kOpenReadWrite, regular, &st, handle);
  }
  return kDosAccessDenied;
}

uint16_t LinuxFileService::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  file->sizeFresh = false;
  if (file->access == kOpenWrite) return kDosAccessDenied;
  char* bytes = static_cast<char*>(buffer);
  size_t total = 0;
  // A device answers what it has; a regular file is read until the count or its end.
  while (total < count) {
    const ssize_t got = read(file->fd, bytes + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      done = static_cast<uint16_t>(total);
      return DosErrorFor(errno, kDosReadFault);
    }
    total += static_cast<size_t>(got);
    if (got == 0 || !file->regular) break;
  }
  done = static_cast<uint16_t>(total);
  return kDosOk;
}

uint16_t LinuxFileService::Write(DosHandle handle, const void* buffer, uint16_t count,
                                 uint16_t& done) {
  done = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  file->sizeFresh = false;
  if (file->access == kOpenRead) return kDosAccessDenied;
  if (count == 0) {
    if (!file->regular) return kDosOk;
    const off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file->fd, at) != 0) return DosErrorFor(errno, kDosWriteFault);
    return kDosOk;
  }
  const char* bytes = static_cast<const char*>(buffer);
  size_t total = 0;
  while (total < count) {
    const ssize_t put = write(file->fd, bytes + total, count - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      done = static_cast<uint16_t>(total);
      return put < 0 ? DosErrorFor(errno, kDosWriteFault) : uint16_t{kDosWriteFault};
    }
    total += static_cast<size_t>(put);
  }
  done = static_cast<uint16_t>(total);
  return kDosOk;
}

uint16_t LinuxFileService::Seek(DosHandle handle, int32_t offset, SeekOrigin origin,
                                uint32_t& position) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  off_t base = 0;
  const bool sizeFresh = file->sizeFresh;
  file->sizeFresh = false;
  if (origin == SeekOrigin::Current) {
    base = lseek(file->fd, 0, SEEK_CUR);
    if (base < 0) return kDosSeekError;
  } else if (origin == SeekOrigin::End && sizeFresh) {
    base = file->size;
  } else if (origin == SeekOrigin::End) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return kDosSeekError;
    base = st.st_size;
  }
  const off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(kLargestPosition)) return kDosSeekError;
  if (lseek(file->fd, target, SEEK_SET) < 0) return kDosSeekError;
  position = static_cast<uint32_t>(target);
  return kDosOk;
}

uint16_t LinuxFileService::Close(DosHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  const int fd = file->fd;
  *file = OpenFile{};
  // Linux frees the descriptor even when close reports an error, so EINTR
  // must not lead to a second close.
  if (close(fd) != 0 && errno != EINTR) return DosErrorFor(errno, kDosWriteFault);
  return kDosOk;
}

// Directories where the file system refused a rename that never replaces
// (as FUSE and network file systems do): a move there goes by a new link
// and the removal of the old one at once.
std::vector<std::string> noReplaceRefused;

// How a move without a look first ended.
enum class QuickMoveEnd { Done, Looks, Failed };

// A move that never replaces an existing name: in one step where the file
// system can, else by a new link and the removal of the old one. Looks: a
// name is taken or missing, or links cannot be made (cause tells), and both
// names are as they were. Failed: the file system refused it, with the
// error.
QuickMoveEnd QuickMove(const std::string& from, const std::string& to, uint16_t& error, int& cause) {
  const std::string directory = HostParentDirectory(from);
  bool refusedHere = false;
  for (const std::string& refused : noReplaceRefused) refusedHere = refusedHere || refused == directory;
  if (!refusedHere) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return QuickMoveEnd::Done;
    cause = errno;
    if (errno == EEXIST || errno == ENOENT || errno == ENOTDIR) return QuickMoveEnd::Looks;
    if (errno != EINVAL && errno != ENOSYS) {
      error = DosErrorForName(errno, to);
      return QuickMoveEnd::Failed;
    }
    noReplaceRefused.push_back(directory);
  }
  if (link(from.c_str(), to.c_str()) != 0) {
    cause = errno;
    if (errno == EEXIST || errno == ENOENT || errno == ENOTDIR || errno == EPERM || errno == EOPNOTSUPP ||
        errno == EMLINK) {
      return QuickMoveEnd::Looks;
    }
    error = DosErrorForName(errno, to);
    return QuickMoveEnd::Failed;
  }
  if (unlink(from.c_str()) == 0) return QuickMoveEnd::Done;
  const int failed = errno;
  unlink(to.c_str());
  error = DosErrorForName(failed, from);
  return QuickMoveEnd::Failed;
}

// Renames without ever replacing an existing name, once the names have been
// looked at; a file system without links gets a check followed by a plain
// rename.
uint16_t MoveWithoutReplacing(const std::string& from, const std::string& to) {
  uint16_t error = kDosOk;
  int cause = 0;
  switch (QuickMove(from, to, error, cause)) {
    case QuickMoveEnd::Done: return kDosOk;
    case QuickMoveEnd::Failed: return error;
    case QuickMoveEnd::Looks: break;
  }
  if (cause != EPERM && cause != EOPNOTSUPP && cause != EMLINK) return DosErrorForName(cause, to);
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return kDosAccessDenied;
  if (rename(from.c_str(), to.c_str()) != 0) return DosErrorForName(errno, to);
  return kDosOk;
}

uint16_t LinuxFileService::Rename(const char* from, const char* to) {
  std::string source;
  if (const uint16_t refused = PathOf(from, false, source)) return refused;
  {
    std::string target;
    if (const uint16_t refused = PathOf(to, false, target)) return refused;
    uint16_t error = kDosOk;
    int cause = 0;
    const QuickMoveEnd moved = target != source ? QuickMove(source, target, error, cause) : QuickMoveEnd::Looks;
    if (moved == QuickMoveEnd::Done) return kDosOk;
    if (moved == QuickMoveEnd::Failed) return error;
  }
  struct stat sourceStat;
  if (lstat(source.c_str(), &sourceStat) != 0) return DosErrorForName(errno, source);
  std::string target;
  if (const uint16_t refused = PathOf(to, false, target)) return refused;
  struct stat targetStat;
  if (lstat(target.c_str(), &targetStat) == 0) {
    const bool sameFile =
        targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino;
    if (!sameFile) return Refused(kDosAccessDenied, "the new name " + target + " is taken");
    // The new name is the old one in another letter case: the old platform
    // allowed that, and the entry takes the new spelling.
    if (to[0] != kResolvedNameMark) target = HostPathForNewName(to);
    if (target == source) return kDosOk;
  }
  return MoveWithoutReplacing(source, target);
}

uint16_t LinuxFileService::Delete(const char* name) {
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Refused(kDosAccessDenied, "it is a directory");
    if (IsReadOnly(st)) return Refused(kDosAccessDenied, "the file is read-only (no one may write it)");
  } else if (lstat(path.c_str(), &st) != 0) {  // a dangling link can still go
    return DosErrorForName(errno, path);
  }
  if (unlink(path.c_str()) != 0) return DosErrorForName(errno, path);
  return kDosOk;
}

uint16_t LinuxFileService::DeleteOwn(const char* name) {
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  // unlink() itself refuses a directory, and removes a link, never its target.
  if (unlink(path.c_str()) == 0) return kDosOk;
  const int error = errno;
  struct stat st;
  if (error == EISDIR || (error == EPERM && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    return Refused(kDosAccessDenied, "it is a directory");
  }
  return DosErrorForName(error, path);
}

uint16_t LinuxFileService::Inspect(const char* name, NameKind& kind) {
  kind = NameKind::None;
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kDosOk;
    return DosErrorForName(errno, path);
  }
  kind = S_ISLNK(st.st_mode)   ? NameKind::Link
         : S_ISREG(st.st_mode) ? NameKind::File
         : S_ISDIR(st.st_mode) ? NameKind::Directory
                               : NameKind::Other;
  return kDosOk;
}

uint16_t LinuxFileService::IdentifyOpen(DosHandle handle, FileIdentity& identity) {
  identity = FileIdentity{};
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (!file->identified) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return DosErrorFor(errno, kDosAccessDenied);
    file->identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    file->identified = true;
  }
  identity = file->identity;
  return kDosOk;
}

uint16_t LinuxFileService::IdentifyName(const char* name, FileIdentity& identity) {
  identity = FileIdentity{};
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return DosErrorForName(errno, path);
  identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return kDosOk;
}

uint16_t LinuxFileService::GetAttributes(const char* name, uint16_t& attributes) {
  attributes = 0;
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return DosErrorForName(errno, path);
  // Linux keeps no archive bit; every file counts as changed since its last backup.
  attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (IsReadOnly(st)) attributes |= kAttrReadOnly;
  return kDosOk;
}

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

uint16_t LinuxFileService::Commit(DosHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  return SyncDescriptor(file->fd);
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

// A byte range of the file for fcntl's record locks.
struct flock ByteRange(short type, uint32_t offset, uint32_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  return range;
}

uint16_t LinuxFileService::LockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (file->access == kOpenRead) return kDosAccessDenied;  // a write lock needs write access
  if (length == 0) return kDosOk;  // fcntl would read 0 as "to the end and beyond"
  // Another process's hold on the range ends the wait, with nothing taken,
  // only at the bound, on a stop signal or a hang-up of the caller.
  const RangeLockResult waited = LockRangeWaiting(file->fd, offset, length, LockWaitMilliseconds());
  switch (waited.end) {
    case RangeLockEnd::Taken:
      ReadAfresh();
      return kDosOk;
    case RangeLockEnd::Failed: return DosErrorFor(waited.error, kDosLockViolation);
    case RangeLockEnd::Stopped: return Refused(kDosLockViolation, "a stop signal ended the wait for its lock");
    case RangeLockEnd::HungUp: return Refused(kDosLockViolation, "the caller hung up during the wait for its lock");
    case RangeLockEnd::Bound: break;
  }
  return Refused(kDosLockViolation, "another node or program held its lock beyond the wait");
}

uint16_t LinuxFileService::TryLockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (file->access == kOpenRead) return kDosAccessDenied;
  if (length == 0) return kDosOk;
  struct flock range = ByteRange(F_WRLCK, offset, length);
  while (fcntl(file->fd, F_OFD_SETLK, &range) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return Refused(kDosLockViolation, "another process holds its lock");
    return DosErrorFor(errno, kDosLockViolation);
  }
  ReadAfresh();
  return kDosOk;
}

uint16_t LinuxFileService::UnlockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (length == 0) return kDosOk;
  struct flock range = ByteRange(F_UNLCK, offset, length);
  while (fcntl(file->fd, F_OFD_SETLK, &range) != 0) {
    if (errno != EINTR) return DosErrorFor(errno, kDosLockViolation);
  }
  return kDosOk;
}

FileService* installedService = nullptr;

}  // namespace

uint16_t ResolveFileName(const char* dosName, std::string& resolved, std::string* conflict) {
  resolved.clear();
  if (dosName[0] == kResolvedNameMark) {
    resolved = dosName;
    return kDosOk;
  }
  std::string path;
  std::string twins;
  const uint16_t error = ResolveHostName(dosName, path, twins);
  if (conflict != nullptr) *conflict = twins;
  if (error != kDosOk) return error;
  resolved = std::string(1, kResolvedNameMark) + path;
  return kDosOk;
}

std::string SiblingName(const std::string& resolved, std::string_view leaf) {
  const size_t slash = resolved.rfind('/');
  if (resolved.empty() || resolved[0] != kResolvedNameMark || slash == std::string::npos) {
    return std::string(leaf);
  }
  return resolved.substr(0, slash + 1) + std::string(leaf);
}

std::string ShownName(const std::string& name) {
  return !name.empty() && name[0] == kResolvedNameMark ? name.substr(1) : name;
}

std::string AsResolvedName(const std::string& hostPath) { return std::string(1, kResolvedNameMark) + hostPath; }

namespace {

// The directories of an absolute host path, the leaf left out.
std::vector<std::string> DirectoryParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  for (size_t slash = path.find('/', start); slash != std::string::npos; slash = path.find('/', start)) {
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

std::string NameFromBeside(const std::string& resolved, const std::string& beside) {
  const std::string target = ShownName(resolved);
  const std::string here = ShownName(beside);
  if (target.empty() || target[0] != '/' || here.empty() || here[0] != '/') return target;
  const std::vector<std::string> from = DirectoryParts(here);
  const std::vector<std::string> to = DirectoryParts(target);
  size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::string way;
  for (size_t i = common; i < from.size(); ++i) way += "../";
  for (size_t i = common; i < to.size(); ++i) way += to[i] + "/";
  return way + target.substr(target.rfind('/') + 1);
}

std::string NameSeenFromBeside(const std::string& fromBeside, const std::string& beside) {
  // An absolute path was written as it was: by an earlier record, say.
  if (!fromBeside.empty() && fromBeside[0] == '/') return AsResolvedName(fromBeside);
  const std::string here = ShownName(beside);
  const size_t slash = here.rfind('/');
  if (here.empty() || here[0] != '/' || slash == std::string::npos) return fromBeside;
  // The directories on both ends were found with their links followed, so
  // a ".." steps back over a real directory and can be taken off by hand.
  std::vector<std::string> parts = DirectoryParts(here);
  size_t start = 0;
  for (size_t slash = fromBeside.find('/'); slash != std::string::npos; slash = fromBeside.find('/', start)) {
    const std::string part = fromBeside.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return AsResolvedName(path + "/" + fromBeside.substr(start));
}

FileService& LinuxFiles() {
  // Never destroyed, so that a file call made while the process ends still works.
  static LinuxFileService* const service = new LinuxFileService;
  return *service;
}

std::string AbsoluteHostPath(const char* dosName) { return FromCurrentDirectory(HostPath(dosName)); }

std::string SharedFileSystemOf(const char* dosName) {
  const std::string path = FromCurrentDirectory(HostPath(dosName));
  struct stat st;
  // A file not made yet goes where its directory is.
  return SharedFileSystemType(stat(path.c_str(), &st) == 0 ? path : HostParentDirectory(path));
}

FileFailure LastFileFailure() {
  if (lastFailure.error == kDosOk || callsMade - failedAtCall > kFreshCalls) return FileFailure{};
  return lastFailure;
}

FileService& Files() { return installedService != nullptr ? *installedService : LinuxFiles(); }

void InstallFileService(FileService* service) { installedService = service; }

}  // namespace platform
