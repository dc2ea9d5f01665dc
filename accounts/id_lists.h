// The subscription ID lists: ACTIVE10.DAT and ACTIVE25.DAT hold the IDs
// that may still be redeemed, one per line; delivered lists (ZUNA10.TXT,
// ZUNA25.TXT) bring new ones. Lines end at CR, CR LF or a lone LF, a Ctrl-Z
// ends the data, and every line the door writes ends with CR LF. An entry is
// the first 7 characters of a line; an ID matches an entry of the same
// length and the same bytes (letter case counts, blanks are kept).
//
// Lists are streamed through buffers of a fixed size (blocks of 60 KB, see
// accounts/list_blocks.h), so a list may be of any length. Both operations
// write nothing on the screen.
//
// Several copies of the door run at once on a multi-node BBS, possibly on
// several machines sharing the door directory. Every merge and consume of a
// kind that changes a list holds an exclusive lock on that kind's lock file
// (ACTIVE10.LCK, ACTIVE25.LCK) and waits for it when another node holds it.
// A lookup first reads the list without the lock: an ID that is not there
// is answered at once, without waiting behind other nodes, whenever the
// read was sure (nothing under way beside the list, and the same file
// under its name before and after); otherwise it is looked for again under
// the lock. The lock file is created when missing and never
// deleted; the list itself cannot carry the lock, as a consume renames it
// away. The lock is a POSIX record lock, which the system drops when a
// process dies and which network file systems carry.
//
// Every name is resolved once per operation, links followed, and the
// backup, the lock file and the journal sit beside the list's final target,
// so that a list shared through links is one list for every node.
//
// Before a merge or a consume changes a list, a journal beside it
// (accounts/redemption_journal.h) records what is about to happen, and the
// next operation on the list, or the next start of the door on any node,
// finishes or undoes it (accounts/list_recovery.h): after a kill or a power
// cut at any point, every ID stands in exactly one place, a merge has
// happened wholly or not at all, and an ID is spent exactly when the
// upgrade it pays for is on disk.
//
// A Ctrl-Z ends the data for every lookup, but nothing after it is ever
// destroyed: a consume and a merge keep the bytes from the mark on, and a
// delivered list with entries after its mark is kept under another name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/renegade_records.h"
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
// ZUNA10.EOF from ZUNA10.TXT: where a delivered list with entries after its
// Ctrl-Z is kept once the part before the mark is merged; then .E01 to .E99
// when that name is taken.
std::string KeptDeliveredName(std::string_view deliveredName, int attempt);

// The files of one kind, resolved (accounts/list_files.h).
struct ListFiles {
  ListKind kind = ListKind::Ten;
  std::string list;         // ACTIVE10.DAT, where its link finally leads
  std::string backup;       // ACTIVE10.BAK beside it
  std::string lock;         // ACTIVE10.LCK beside it
  std::string journal;      // ACTIVE10.JNL beside it
  std::string journalTemp;  // ACTIVE10.JNT, while a journal is written
};

// Appends every line of the delivered file up to its Ctrl-Z (each cut to 255
// characters) to the list of `kind`, creating the list when it does not
// exist, then deletes the delivered file (or keeps it under
// KeptDeliveredName when entries follow its mark) once the list is on disk.
// A list whose last line has no line end gets one before the first
// delivered line. A list with a Ctrl-Z followed by anything but more of
// them is rewritten through its backup, the delivered lines in front of the
// mark and everything from the mark on after them; a list that ends in
// Ctrl-Z alone is cut there and appended to. A delivered file that another
// node merged while this one waited for the lock is simply not there any
// more: nothing is merged. Any file error on the way is an unexpected file
// error, and the stop undoes the merge.
void MergeDeliveredList(std::string_view deliveredName, ListKind kind);

// Removes every entry equal to `id` from the list of `kind` and answers true
// when at least one was removed. An empty ID, a missing list or one that
// cannot be opened answers false with no file changed.
//
// The list is rewritten through its backup: the list is renamed to the
// backup name, the entries other than the ID are written to a new list
// (followed by the old list's bytes from its first Ctrl-Z on, unchanged),
// and the backup is deleted once the new list is on disk. A backup that no
// journal explains (left by an earlier version of the door) stops the
// program whenever the ID is in the list; a sysop must look at the two
// files first.
bool ConsumeActiveId(ListKind kind, const SubscriptionId& id);

// A held lock on the lists of one kind: an exclusive POSIX record lock on
// byte 0 of the kind's lock file, which sits beside the file the list's name
// finally leads to.
struct ListLock {
  platform::DosHandle handle = -1;
};

// Opens the lock file (creating it when missing) and waits until the lock
// is ours. A file error is an unexpected file error.
ListLock LockListFile(const std::string& lockName);
// The same for the kind's lock file beside its resolved list.
ListLock LockListKind(ListKind kind);
// Lets go of the lock by closing its file.
void UnlockListKind(ListLock& lock);

// The caller an ID is redeemed for, and the upgrade it buys.
struct Redeemer {
  std::string callerName;
  int32_t userRecord = -1;
  std::string usersFile;  // USERS.DAT, resolved
  UserRecord after{};     // the caller's record as the upgrade will write it
};

// A consume whose ID is out of the list but not yet final: the old list stays
// as the backup, the journal says so, and the kind's lock is held, until
// the upgrade that the ID pays for is written.
struct PendingConsume {
  ListKind kind = ListKind::Ten;
  bool active = false;
  ListLock lock;
  ListFiles files;
};

// ConsumeActiveId in two steps, for a caller who must not spend an ID
// without what it buys. TakeActiveId removes the ID as ConsumeActiveId does
// but keeps the backup, the journal and the lock; SettleConsume (once the
// upgrade is on disk) deletes the backup and the journal and lets go.
// Should the program stop between the two, an exit handler settles the
// journal at once: the old list comes back unless the upgrade is on the
// record. A process killed in between leaves the journal, which the next
// operation on the list settles the same way.
bool TakeActiveId(ListKind kind, const SubscriptionId& id, PendingConsume& pending,
                  const Redeemer* redeemer = nullptr);
// True when the list of `kind` surely does not hold `id`, found without the
// list's lock and without waiting for any other node: an ID that is in
// neither list needs no lock at all. A find is kept for the TakeActiveId of
// the same kind and ID that follows, so that the list is not read twice.
bool ActiveIdSurelyAbsent(ListKind kind, const SubscriptionId& id);
void SettleConsume(PendingConsume& pending);
