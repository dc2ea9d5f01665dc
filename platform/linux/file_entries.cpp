// The Linux file service's calls on names: rename that never replaces a
// name, delete, what stands at a name, which file a name or a handle stands
// for, and the attributes.
#include "platform/linux/file_service.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/dos_names.h"
#include "platform/linux/file_errors.h"
#include "platform/linux/file_paths.h"

namespace platform {
namespace {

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
  const std::string source = CallPath(from);
  const std::string target = CallPath(to);
  if (!refusedHere) {
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return QuickMoveEnd::Done;
    cause = errno;
    if (errno == EEXIST || errno == ENOENT || errno == ENOTDIR) return QuickMoveEnd::Looks;
    if (errno != EINVAL && errno != ENOSYS) {
      error = DosErrorForName(errno, to);
      return QuickMoveEnd::Failed;
    }
    noReplaceRefused.push_back(directory);
  }
  if (link(source.c_str(), target.c_str()) != 0) {
    cause = errno;
    if (errno == EEXIST || errno == ENOENT || errno == ENOTDIR || errno == EPERM || errno == EOPNOTSUPP ||
        errno == EMLINK) {
      return QuickMoveEnd::Looks;
    }
    error = DosErrorForName(errno, to);
    return QuickMoveEnd::Failed;
  }
  if (unlink(source.c_str()) == 0) return QuickMoveEnd::Done;
  const int failed = errno;
  unlink(target.c_str());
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
  if (lstat(CallPath(to).c_str(), &st) == 0) return kDosAccessDenied;
  if (rename(CallPath(from).c_str(), CallPath(to).c_str()) != 0) return DosErrorForName(errno, to);
  return kDosOk;
}

// Renames the name `from` to `to` without ever replacing a name; source
// and target are the host paths of the two.
uint16_t MoveName(const char* from, const char* to, std::string& source, std::string& target) {
  if (const uint16_t refused = PathOf(from, false, source)) return refused;
  {
    if (const uint16_t refused = PathOf(to, false, target)) return refused;
    uint16_t error = kDosOk;
    int cause = 0;
    const QuickMoveEnd moved = target != source ? QuickMove(source, target, error, cause) : QuickMoveEnd::Looks;
    if (moved == QuickMoveEnd::Done) return kDosOk;
    if (moved == QuickMoveEnd::Failed) return error;
  }
  struct stat sourceStat;
  if (lstat(CallPath(source).c_str(), &sourceStat) != 0) return DosErrorForName(errno, source);
  if (const uint16_t refused = PathOf(to, false, target)) return refused;
  struct stat targetStat;
  if (lstat(CallPath(target).c_str(), &targetStat) == 0) {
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

}  // namespace

uint16_t LinuxFileService::Rename(const char* from, const char* to) {
  std::string source;
  std::string target;
  const uint16_t error = MoveName(from, to, source, target);
  // A file open under the old name is the file of the new one now, and its
  // reports name it so.
  if (error == kDosOk) {
    for (OpenFile& file : files_) {
      if (file.fd >= 0 && file.path == source) file.path = target;
    }
  }
  return error;
}

uint16_t LinuxFileService::Delete(const char* name) {
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  struct stat st;
  const std::string call = CallPath(path);
  if (stat(call.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Refused(kDosAccessDenied, "it is a directory");
    if (IsReadOnly(st)) return Refused(kDosAccessDenied, "the file is read-only (no one may write it)");
  } else if (lstat(call.c_str(), &st) != 0) {  // a dangling link can still go
    return DosErrorForName(errno, path);
  }
  if (unlink(call.c_str()) != 0) return DosErrorForName(errno, path);
  return kDosOk;
}

uint16_t LinuxFileService::DeleteOwn(const char* name) {
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  // unlink() itself refuses a directory, and removes a link, never its target.
  if (unlink(CallPath(path).c_str()) == 0) return kDosOk;
  const int error = errno;
  struct stat st;
  if (error == EISDIR || (error == EPERM && lstat(CallPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    return Refused(kDosAccessDenied, "it is a directory");
  }
  return DosErrorForName(error, path);
}

uint16_t LinuxFileService::Inspect(const char* name, NameKind& kind) {
  kind = NameKind::None;
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  struct stat st;
  if (LookAt(path, false, st) != 0) {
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
  if (LookAt(path, true, st) != 0) return DosErrorForName(errno, path);
  identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return kDosOk;
}

uint16_t LinuxFileService::GetAttributes(const char* name, uint16_t& attributes) {
  attributes = 0;
  std::string path;
  if (const uint16_t refused = PathOf(name, false, path)) return refused;
  struct stat st;
  if (stat(CallPath(path).c_str(), &st) != 0) return DosErrorForName(errno, path);
  // Linux keeps no archive bit; every file counts as changed since its last backup.
  attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (IsReadOnly(st)) attributes |= kAttrReadOnly;
  return kDosOk;
}

}  // namespace platform
