// What a user record shows of an upgrade that may or may not have reached
// it. The door's journal keeps the record as the upgrade read it and as it
// wrote it; the question is answered from the fields the upgrade itself
// changed, never from the equality of the whole record, so that what the
// BBS writes into the record later (a credit added to a tally, a byte the
// door knows nothing of) does not hide the upgrade or make one up.
#pragma once

#include <cstdint>

#include "accounts/renegade_records.h"

enum class UpgradeEvidence : uint8_t {
  Written,     // the record holds what the upgrade wrote
  NotWritten,  // the record holds what the upgrade read
  Unclear,     // neither: the record was changed since, where the upgrade writes
};

// Weighs the fields the upgrade changed from `before` to `after` as
// `stored` holds them. The grades, the expiry grade and date, the tag and
// the flags the upgrade manages decide; the two tallies, which the BBS
// changes as a matter of course, decide only when the upgrade changed
// nothing else. An upgrade that changed nothing at all is Written: the
// record holds what it would write.
UpgradeEvidence WeighUpgrade(const UserRecord& before, const UserRecord& after, const UserRecord& stored);

// For a journal that kept only what the upgrade wrote: Written when every
// field the upgrade governs but the tallies holds that, else NotWritten.
UpgradeEvidence WeighUpgradeWithoutBefore(const UserRecord& after, const UserRecord& stored);
