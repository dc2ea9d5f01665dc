// The DOS error numbers of the Linux file service's failures, and the last
// failure kept for the sysop's report.
#include "platform/linux/file_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/dos_files.h"
#include "platform/linux/dos_names.h"
#include "platform/linux/file_paths.h"

namespace platform {
namespace {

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

// Error 2 when the directory of the path exists, else 3, as the old platform
// told a missing file from a missing directory.
uint16_t MissingNameError(const std::string& hostPath) {
  struct stat st;
  const std::string directory = HostParentDirectory(hostPath);
  const bool folderThere = stat(CallPath(directory).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return Refused(folderThere ? kDosFileNotFound : kDosPathNotFound,
                 folderThere ? "No such file" : "No such directory: " + directory);
}

}  // namespace

void Calling(const std::string& path) {
  currentPath = path;
  ++callsMade;
}

const std::string& CallingPath() { return currentPath; }

uint16_t Refused(uint16_t error, std::string cause) {
  const std::string path = currentPath.empty() ? currentPath : FromCurrentDirectory(currentPath);
  lastFailure = FileFailure{error, path, std::move(cause)};
  failedAtCall = callsMade;
  return error;
}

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

uint16_t DosErrorForName(int error, const std::string& hostPath) {
  return error == ENOENT ? MissingNameError(hostPath) : DosErrorFor(error, kDosAccessDenied);
}

FileFailure LastFileFailure() {
  if (lastFailure.error == kDosOk || callsMade - failedAtCall > kFreshCalls) return FileFailure{};
  return lastFailure;
}

}  // namespace platform
