// The lock on the ID lists of one kind.
#include "accounts/list_lock.h"

#include "accounts/list_files.h"
#include "common/node_lock.h"

ListLock LockListFile(const std::string& lockName) {
  ListLock lock;
  lock.handle = TakeNodeLock(lockName.c_str());
  return lock;
}

ListLock LockListKind(ListKind kind) { return LockListFile(ResolveListFiles(kind).lock); }

void UnlockListKind(ListLock& lock) {
  if (lock.handle < 0) return;
  ReleaseNodeLock(lock.handle, "list lock");
}
