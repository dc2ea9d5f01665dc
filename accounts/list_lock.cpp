// The lock of a kind's list.
#include "accounts/list_lock.h"

#include "common/node_lock.h"

ListLock LockListFile(const std::string& lockName) {
  ListLock lock;
  lock.handle = TakeNodeLock(lockName.c_str());
  return lock;
}

uint16_t LockListFileOr(const std::string& lockName, bool wait, ListLock& lock) {
  // The old handle is overwritten without being closed, so `lock` must not hold one on entry.
  lock = ListLock{};
  return LockNode(lockName.c_str(), wait, lock.handle);
}

void UnlockList(ListLock& lock) {
  // A fresh ListLock carries -1 and returns here.
  if (lock.handle < 0) return;
  ReleaseNodeLock(lock.handle, "list lock");
}
