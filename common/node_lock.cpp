// The lock between nodes.
#include "common/node_lock.h"

#include <string>

#include "common/file_checks.h"

platform::DosHandle TakeNodeLock(const char* lockFileName) {
  const std::string name = platform::ShownName(lockFileName);
  platform::DosHandle handle = -1;
  // A record lock for writing needs the file open for writing. Two nodes
  // that both find the file missing both create it; a create of an existing
  // file keeps the file itself and only empties it, so they still meet on
  // the same file. A file that is there but refused is not made anew.
  uint16_t error = platform::Files().Open(lockFileName, platform::kOpenReadWrite | platform::kShareDenyNone, handle);
  if (error == platform::kDosFileNotFound) error = platform::Files().Create(lockFileName, 0, handle);
  CheckFile(error, name + " open");
  CheckFile(platform::Files().LockRange(handle, 0, 1), name + " lock");
  return handle;
}

void ReleaseNodeLock(platform::DosHandle& handle, std::string_view lockFileName) {
  CloseFile(handle, std::string(lockFileName) + " close");
  handle = -1;
}
