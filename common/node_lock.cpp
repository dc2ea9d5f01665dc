// The lock between nodes.
#include "common/node_lock.h"

#include <string>

#include "common/file_checks.h"
#include "common/own_names.h"

namespace {

// Opens the lock file for writing (a record lock for writing needs it),
// making it when missing. Two nodes that both find it missing both try to
// make it; the one that loses opens the file the other made, so they meet
// on one file. A file that is there but refused is never made anew.
uint16_t OpenLockFile(const char* lockFileName, platform::DosHandle& handle) {
  handle = -1;
  platform::FileService& files = platform::Files();
  uint16_t error = platform::kDosOk;
  for (int round = 0; round < 3; ++round) {
    error = files.OpenOwn(lockFileName, platform::kOpenReadWrite | platform::kShareDenyNone, handle);
    if (error == platform::kDosAccessDenied) {
      // A link at the name is cleared and the name tried again; anything
      // else the open refused stays refused.
      bool removed = false;
      if (const uint16_t looked = RemoveLinkAt(lockFileName, removed)) return looked;
      if (!removed) return error;
      continue;
    }
    if (error != platform::kDosFileNotFound) return error;
    error = files.CreateNew(lockFileName, handle);
    if (error != platform::kDosFileExists) return error;
  }
  return error;
}

}  // namespace

platform::DosHandle TakeNodeLock(const char* lockFileName) {
  const std::string name = platform::ShownName(lockFileName);
  platform::DosHandle handle = -1;
  CheckFile(OpenLockFile(lockFileName, handle), name + " open");
  CheckFile(platform::Files().LockRange(handle, 0, 1), name + " lock");
  return handle;
}

uint16_t LockNode(const char* lockFileName, bool wait, platform::DosHandle& handle) {
  if (!wait) return LockNodeRange(lockFileName, 0, handle);
  uint16_t error = OpenLockFile(lockFileName, handle);
  if (error != platform::kDosOk) return error;
  error = platform::Files().LockRange(handle, 0, 1);
  if (error != platform::kDosOk) {
    platform::Files().Close(handle);
    handle = -1;
  }
  return error;
}

uint16_t LockNodeRange(const char* lockFileName, uint32_t offset, platform::DosHandle& handle) {
  uint16_t error = OpenLockFile(lockFileName, handle);
  if (error != platform::kDosOk) return error;
  error = platform::Files().TryLockRange(handle, offset, 1);
  if (error != platform::kDosOk) {
    platform::Files().Close(handle);
    handle = -1;
  }
  return error;
}

void ReleaseNodeLock(platform::DosHandle& handle, std::string_view lockFileName) {
  CloseFile(handle, std::string(lockFileName) + " close");
  handle = -1;
}
