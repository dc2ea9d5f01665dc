// The subscription ID lists: ACTIVE10.DAT and ACTIVE25.DAT hold the IDs
// that may still be redeemed, one per line; delivered lists (ZUNA10.TXT,
// ZUNA25.TXT) bring new ones. Lines end at CR, CR LF or a lone LF, a Ctrl-Z
// ends the data, and every line the door writes ends with CR LF. An entry is
// the first 7 characters of a line; an ID matches an entry of the same
// length and the same bytes (letter case counts, blanks are kept).
//
// Lists are streamed through buffers of a fixed size (accounts/list_copy.h),
// so a list may be of any length. Nothing here writes on the screen.
//
// Several copies of the door run at once on a multi-node BBS, possibly on
// several machines sharing the door directory. A merge and a consume are
// each one guarded rewrite of the list (accounts/list_change.h) under the
// kind's lock, waited for when another node holds it. A lookup first reads
// the list without the lock (accounts/list_lookup.h): an ID that is not
// there is answered at once, without waiting behind other nodes.
//
// Before a merge or a consume changes a list, a journal beside it
// (accounts/list_journal.h) records what is about to happen, and the next
// operation on the list, or the next start of the door on any node,
// finishes or undoes it (accounts/list_recovery.h): after a kill or a power
// cut at any point, every ID stands in exactly one place, a merge has
// happened wholly or not at all, and an ID is spent exactly when the
// upgrade it pays for reached the caller's record.
//
// A Ctrl-Z ends the data for every lookup, but nothing after it is ever
// destroyed: a consume and a merge keep the bytes from the mark on, and a
// delivered list with entries after its mark is kept under another name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/list_files.h"
#include "accounts/list_lookup.h"
#include "accounts/renegade_records.h"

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
// more: nothing is merged.
//
// A merge that cannot be made (its list refused or read-only, or the
// delivered file one the door may not delete) is reported and left for a
// later start before anything is written, and the run goes on; a lock held
// beyond the wait, and any other file error on the way, is an unexpected
// file error, and the stop undoes what was begun.
void MergeDeliveredList(std::string_view deliveredName, ListKind kind);

// A delivered list of the kind whose name has two or more spellings that
// differ only in letter case and none exact: the sysop is told both names,
// and neither file is merged or deleted.
void LeaveDeliveryTwins(ListKind kind, const std::string& deliveredName, const std::string& twins);

// Before an ID is answered as in no list: when it may stand in a delivery
// that this run left unmerged, the program stops with that delivery's
// cause instead, and nothing is spent.
void CheckUnmergedDeliveries(const SubscriptionId& id);

// The caller an ID is redeemed for, and the upgrade it buys.
struct Redeemer {
  std::string callerName;
  int32_t userRecord = -1;
  std::string usersFile;  // USERS.DAT, resolved
  UserRecord before{};    // the caller's record as read, under its lock
  UserRecord after{};     // the caller's record as the upgrade will write it
};

// Takes the looked-up ID out of its list for a caller who must not spend it
// without what it buys: the list is rewritten without every entry equal to
// it (followed by the old list's bytes from its first Ctrl-Z on,
// unchanged), and the old list stays as the backup, the journal with it,
// the kind's lock held, until SettleTakenId. True when at least one entry
// was removed. A list that is missing answers false; one that exists but
// cannot be read, or that the door may not change, is an unexpected file
// error before anything is spent. A backup that no journal explains (left
// by an earlier version of the door) stops the program whenever the ID is
// in the list: a sysop must look at the two files first.
bool TakeActiveId(ListLookup& look, const Redeemer* redeemer = nullptr);
// The grant's log line is about to be written: from here a taken ID that
// goes back to its list gets its RETURNED line too.
void NoteGrantLogged();
// The grant's log line is on disk: from here the upgrade may reach the
// caller's record, and only the record tells whether it did.
void BeginPaidUpgrade();
// The upgrade's write failed before a byte of it reached the record.
void NoteUpgradeUnwritten();
// The upgrade is on disk.
void NoteUpgradeCommitted();
// The taken ID is spent for good: the backup and the journal go and the
// lock is let go.
void SettleTakenId();
