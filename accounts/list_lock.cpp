// The lock on the ID lists of one kind.
#include "accounts/list_lock.h"

#include <string>

#include "common/file_checks.h"

ListLock LockListKind(ListKind kind) {
  const std::string name = LockFileName(kind);
  ListLock lock;
  // A record lock for writing needs the file open for writing. Two nodes
  // that both find the file missing both create it; a create of an existing
  // file keeps the file itself and only empties it, so they still meet on
  // the same file.
  uint16_t error = platform::Files().Open(name.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone,
                                          lock.handle);
  if (error == platform::kDosFileNotFound) error = platform::Files().Create(name.c_str(), 0, lock.handle);
  CheckFile(error, name + " open");
  CheckFile(platform::Files().LockRange(lock.handle, 0, 1), name + " lock");
  return lock;
}

void UnlockListKind(ListLock& lock) {
  CloseFile(lock.handle, "list lock close");
  lock.handle = -1;
}
