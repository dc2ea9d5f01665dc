// Looking an ID up in a kind's list without the list's lock, so that an ID
// that a list surely does not hold is answered at once, without waiting
// behind another node, even while that node (or one that was stopped)
// holds the lock in the middle of a change.
//
// What the look reads is sure only when nothing can have changed it under
// the look: the list with nothing under way beside it, the same file under
// its name before and after; or, beside a sound journal, the list as the
// change found it (the backup while there is one), which every outcome of
// the change keeps but for the ID it takes. Beside a damaged journal the
// list, its backup and its delivered list are all read: an ID in none of
// them is in no list that any outcome could leave. Whatever the look
// cannot be sure of is looked for again under the lock.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/list_files.h"
#include "platform/dos_files.h"

// What a look without the lock found.
enum class LookAnswer : uint8_t {
  Absent,   // the list surely does not hold the ID
  Present,  // the list held it as read; still so while the file read is the list
  Unsure,   // to be looked for under the lock
};

// A look at a kind's list for an ID. The file a Present answer read stays
// open until the look ends, so that no new file can take its identity
// meanwhile.
struct ListLookup {
  ListKind kind = ListKind::Ten;
  std::string id;
  ListFiles files;
  LookAnswer answer = LookAnswer::Unsure;
  platform::DosHandle handle = -1;
  platform::FileIdentity read;
  bool writable = false;  // the kept handle could be opened for writing too
};

// Looks the ID up in the kind's list. A list that exists but cannot be
// opened (other than for being missing) is an unexpected file error,
// never an answer that it lacks the ID.
void LookUpActiveId(ListKind kind, const SubscriptionId& id, ListLookup& look);

// True when a Present look's file is still the list, with nothing under
// way beside it: its entries are then as they were read. The caller holds
// the kind's lock and has looked beside the list already: `beside` is true
// when a backup or a journal stood there.
bool LookStillHolds(const ListLookup& look, bool beside);

// Closes what the look kept open.
void EndLookup(ListLookup& look);
