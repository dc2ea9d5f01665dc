// The account upgrade: the caller's USERS.DAT record takes on a validation
// level of RENEGADE.DAT.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/calendar.h"
#include "accounts/renegade_records.h"
#include "platform/dos_files.h"

// The expiry date stored for an upgrade on `today` with the level's
// expiryDays: that day at 00:00, or the last midnight that 32 bits hold when
// the date lies beyond it.
uint32_t ExpirySeconds(CalendarDate today, uint16_t expiryDays);

// Changes the record as the level prescribes: grades, expiry grade and tag
// copied, tallies increased modulo their width, flags brought in line with
// the level, expiry date set from `today`. Bytes the level does not govern
// stay as they are, the tag's characters beyond its new length included.
void ApplyValidationLevel(const ValidationLevel& level, CalendarDate today, UserRecord& user);

// The caller's record, open and locked from before anything is spent for it
// until its upgrade is written: read once, written once.
struct HeldUserRecord {
  platform::DosHandle handle = -1;
  uint32_t position = 0;
  int32_t number = 0;
  std::string fileName;  // USERS.DAT, resolved
  UserRecord user{};     // as read
};

// Opens the user file named by `config`, locks the byte range of record
// `userRecordNumber` and reads it.
//
// `shareLoaded` tells whether SHARE is installed (detected when the door
// session starts); then the open mode for record files is set to 42h
// (read/write, deny-none) and stays so afterwards, as the other nodes and
// the BBS keep the file open too. Without SHARE the mode in force is used.
//
// The lock waits for another holder, so that a change made meanwhile by the
// BBS or another node is never overwritten. A missing or refused file, a
// file that is not a whole number of records (another version's layout) and
// a record beyond its end are unexpected file errors, met before anything
// is written anywhere.
void HoldUserRecord(const RenegadeConfig& config, int32_t userRecordNumber, bool shareLoaded,
                    HeldUserRecord& held);
// Writes the record and puts it on disk; a failure is an unexpected file
// error. A write cut short puts the record as it was read back first, as
// far as the disk lets it. The record stays held.
void WriteHeldRecord(HeldUserRecord& held, const UserRecord& user);
// Closes the file, which lets go of the lock.
void ReleaseUserRecord(HeldUserRecord& held);

// Writes the upgrade that the ID taken (accounts/id_lists.h) pays for, once
// the grant's log line is on disk, then settles the ID (spent for good)
// once the record is on disk. A stop on the way leaves the journal for the
// record to decide: the ID is spent exactly when the record holds the
// upgrade.
void WriteUpgradeAndSettle(HeldUserRecord& held, const UserRecord& after);

// The record that an upgrade to `level` today makes of `user`.
UserRecord UpgradedRecord(const ValidationLevel& level, const UserRecord& user);
