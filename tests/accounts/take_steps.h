// The steps of a consume as the validation run takes them, for the list
// tests: a look without the lock, then the take, then the settle.
#pragma once

#include "accounts/id_lists.h"
#include "accounts/list_change.h"

namespace accounts_test {

// Looks the ID up and takes it, as the run does; true when it was taken.
inline bool LookAndTake(ListKind kind, const char* id, const Redeemer* redeemer = nullptr) {
  ListLookup look;
  LookUpActiveId(kind, SubscriptionId(id), look);
  return TakeActiveId(look, redeemer);
}

// The list's part of a redemption whose upgrade is on disk at once: looked
// up, taken and settled, as the run does around the caller's record; true
// when the ID was taken.
inline bool TakeAndSettle(ListKind kind, const SubscriptionId& id) {
  ListLookup look;
  LookUpActiveId(kind, id, look);
  if (!TakeActiveId(look)) return false;
  SettleTakenId();
  return true;
}

// True when a look without the lock is sure the list lacks the ID.
inline bool SurelyAbsent(ListKind kind, const char* id) {
  ListLookup look;
  LookUpActiveId(kind, SubscriptionId(id), look);
  const bool absent = look.answer == LookAnswer::Absent;
  EndLookup(look);
  return absent;
}

// What a kill leaves of a taken ID: the journal and the backup stand, the
// lock is gone with the process, and no exit handler settles anything.
inline void LeaveTakenAsKilled() {
  ListChange& change = CurrentListChange();
  UnlockList(change.lock);
  change.open = false;
  change.journalled = false;
}

}  // namespace accounts_test
