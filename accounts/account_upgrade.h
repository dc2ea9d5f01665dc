// The account upgrade: the caller's USERS.DAT record takes on a validation
// level of RENEGADE.DAT.
#pragma once

#include <cstdint>

#include "accounts/calendar.h"
#include "accounts/id_lists.h"
#include "accounts/renegade_records.h"

// What became of an upgrade.
enum class UpgradeResult : uint8_t {
  Upgraded,  // the record was rewritten
  NoLevel,   // the letter is not "A" to "Z": nothing was opened or changed
};

// The expiry date stored for an upgrade on `today` with the level's
// expiryDays: that day at 00:00, or the last midnight that 32 bits hold when
// the date lies beyond it.
uint32_t ExpirySeconds(CalendarDate today, uint16_t expiryDays);

// Changes the record as the level prescribes: grades, expiry grade and tag
// copied, tallies increased modulo their width, flags brought in line with
// the level, expiry date set from `today`. Bytes the level does not govern
// stay as they are, the tag's characters beyond its new length included.
void ApplyValidationLevel(const ValidationLevel& level, CalendarDate today, UserRecord& user);

// Upgrades record `userRecordNumber` of the user file named by `config` to
// the level of `letter`, dated with the current local date.
//
// `shareLoaded` tells whether SHARE is installed (detected when the door
// session starts); then the open mode for record files is set to 42h
// (read/write, deny-none) and stays so afterwards, as the other nodes and
// the BBS keep the file open too. Without SHARE the mode in force is used.
//
// The record's byte range is locked from the read to the write, so that a
// change made meanwhile by the BBS or another node is not overwritten; the
// lock waits for another holder. A missing or refused file, a record beyond
// the end of the file and a failed write are unexpected file errors.
//
// `paidBy`, when given, is the taken ID that pays for the upgrade: it is
// settled (spent for good) as soon as the record is written and on disk.
// A file that is not a whole number of records is refused like a missing
// record, before anything is written.
UpgradeResult UpgradeAccount(const RenegadeConfig& config, char letter, int32_t userRecordNumber,
                             bool shareLoaded, PendingConsume* paidBy = nullptr);

// Opens USERS.DAT and reads the caller's record exactly as UpgradeAccount
// will, changing nothing: a record that cannot be had stops the program with
// the same unexpected file error, before anything is spent for it.
void CheckUserRecordReadable(const RenegadeConfig& config, int32_t userRecordNumber, bool shareLoaded);
