// The lock on the ID lists of one kind.
#include "accounts/list_lock.h"

#include <string>

#include "common/node_lock.h"

ListLock LockListKind(ListKind kind) {
  ListLock lock;
  lock.handle = TakeNodeLock(LockFileName(kind).c_str());
  return lock;
}

void UnlockListKind(ListLock& lock) { ReleaseNodeLock(lock.handle, "list lock"); }
