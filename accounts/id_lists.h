// The subscription ID lists: ACTIVE10.DAT and ACTIVE25.DAT hold the IDs
// that may still be redeemed, one per line; delivered lists (ZUNA10.TXT,
// ZUNA25.TXT) bring new ones. Lines end at CR, CR LF or a lone LF, a Ctrl-Z
// ends the data, and every line the door writes ends with CR LF. An entry is
// the first 7 characters of a line; an ID matches an entry of the same
// length and the same bytes (letter case counts, blanks are kept).
//
// Lists are streamed a line at a time through a small buffer, so a list may
// be of any length. Both operations write nothing on the screen.
//
// Several copies of the door run at once on a multi-node BBS, possibly on
// several machines sharing the door directory. Every merge and consume of a
// kind holds an exclusive lock on that kind's lock file (ACTIVE10.LCK,
// ACTIVE25.LCK) from its first open to its last close and waits for it when
// another node holds it. The lock file is created when missing and never
// deleted; the list itself cannot carry the lock, as a consume renames it
// away. The lock is a POSIX record lock, which the system drops when a
// process dies and which network file systems carry.
//
// Every ID stays on disk in the list, the backup or the delivered file
// until its new place is flushed to disk, so neither a killed process nor a
// power cut loses one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bounded_text.h"
#include "platform/dos_files.h"

// The kind of subscription a list holds: the $10 kind or the $25 kind.
enum class ListKind : uint8_t {
  Ten = 10,
  TwentyFive = 25,
};

// An ID as the caller typed it.
using SubscriptionId = BoundedText<7>;

constexpr size_t kEntryLength = 7;

// ACTIVE10.DAT or ACTIVE25.DAT.
std::string ListFileName(ListKind kind);
// ACTIVE10.BAK or ACTIVE25.BAK: the old list while a consume rewrites it.
std::string BackupFileName(ListKind kind);
// ACTIVE10.LCK or ACTIVE25.LCK: carries the lock of the kind.
std::string LockFileName(ListKind kind);

// Appends every line of the delivered file (each cut to 255 characters) to
// the list of `kind`, creating the list when it does not exist, then deletes
// the delivered file once the list is on disk. A Ctrl-Z among the last 128
// bytes of the list is cut off first; a list whose last line has no line
// end gets one before the first delivered line, so that the two IDs stay
// apart. Any file error on the way is an unexpected file error; the
// delivered file then stays and is merged again the next time.
void MergeDeliveredList(std::string_view deliveredName, ListKind kind);

// Removes every entry equal to `id` from the list of `kind` and answers true
// when at least one was removed. An empty ID, a missing list or one that
// cannot be opened answers false with no file changed.
//
// The list is rewritten through its backup: the list is renamed to the
// backup name, the entries other than the ID are written to a new list, and
// the backup is deleted once the new list is on disk. A backup left over by
// an interrupted consume makes that rename fail, which stops the program
// (an unexpected file error) with the list unchanged, whenever the ID is in
// the list; a sysop must look at the two files first.
bool ConsumeActiveId(ListKind kind, const SubscriptionId& id);

// A held lock on the lists of one kind (accounts/list_lock.h).
struct ListLock {
  platform::DosHandle handle = -1;
};

// A consume whose ID is out of the list but not yet final: the old list stays
// as the backup, and the kind's lock is held, until the upgrade that the ID
// pays for is written.
struct PendingConsume {
  ListKind kind = ListKind::Ten;
  bool active = false;
  ListLock lock;
};

// ConsumeActiveId in two steps, for a caller who must not spend an ID
// without what it buys. TakeActiveId removes the ID as ConsumeActiveId does
// but keeps the backup and the lock; SettleConsume then deletes the backup
// and lets go. Should the program stop between the two (a file error in the
// upgrade), an exit handler puts the old list back from the backup, so the
// ID is still there to be redeemed; a process killed in between leaves the
// backup, which holds it, for the sysop.
bool TakeActiveId(ListKind kind, const SubscriptionId& id, PendingConsume& pending);
void SettleConsume(PendingConsume& pending);
