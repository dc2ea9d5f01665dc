// Reading a user record for what an upgrade wrote: the fields the upgrade
// changed decide, the tallies only when it changed nothing else, and what
// the BBS writes elsewhere in the record never hides or fakes an upgrade.
#include <gtest/gtest.h>

#include "accounts/upgrade_trace.h"

namespace {

UserRecord Before() {
  UserRecord user{};
  for (uint8_t& byte : user.unused6) byte = 0x5A;
  user.firstGrade = 10;
  user.secondGrade = 5;
  user.expiryGrade = 1;
  user.tag = "NEW";
  StoreLittleEndian(user.wordTally, 100);
  StoreLittleEndian(user.longTally, 42);
  StoreLittleEndian(user.expiryDate, 1700000000u);
  SetNumberFlag(user.numberFlags, 15, true);  // the BBS's own
  return user;
}

// An upgrade to a level of its own: every governed field changes.
UserRecord Upgraded(const UserRecord& before) {
  UserRecord after = before;
  after.firstGrade = 60;
  after.secondGrade = 30;
  after.expiryGrade = 10;
  after.tag = "SUB25";
  StoreLittleEndian(after.wordTally, LittleEndianValue(before.wordTally) + 30);
  StoreLittleEndian(after.longTally, LittleEndianValue(before.longTally) + 3000);
  StoreLittleEndian(after.expiryDate, 1707868800u);
  SetLetterFlag(after.letterFlags, 'C', true);
  SetNumberFlag(after.numberFlags, 2, true);
  return after;
}

// A renewal at the level the caller has, on the day the last one ran: only
// the tallies change.
UserRecord Renewed(const UserRecord& before) {
  UserRecord after = before;
  StoreLittleEndian(after.wordTally, LittleEndianValue(before.wordTally) + 30);
  StoreLittleEndian(after.longTally, LittleEndianValue(before.longTally) + 3000);
  return after;
}

TEST(UpgradeTrace, TheFieldsTheUpgradeChangedDecide) {
  using Change = void (*)(UserRecord&);
  const struct {
    const char* what;
    UserRecord (*upgrade)(const UserRecord&);
    bool written;   // the stored record starts as the upgrade wrote it
    Change change;  // then changed by the BBS or a sysop
    UpgradeEvidence expected;
  } cases[] = {
      {"as read", Upgraded, false, [](UserRecord&) {}, UpgradeEvidence::NotWritten},
      {"as written", Upgraded, true, [](UserRecord&) {}, UpgradeEvidence::Written},
      {"written, then a credit to the 32-bit tally", Upgraded, true,
       [](UserRecord& r) { StoreLittleEndian(r.longTally, LittleEndianValue(r.longTally) + 5); },
       UpgradeEvidence::Written},
      {"as read, then a credit to the 32-bit tally", Upgraded, false,
       [](UserRecord& r) { StoreLittleEndian(r.longTally, LittleEndianValue(r.longTally) + 5); },
       UpgradeEvidence::NotWritten},
      {"written, then a byte the door knows nothing of", Upgraded, true, [](UserRecord& r) { r.unused6[7] = 0; },
       UpgradeEvidence::Written},
      {"written, then a flag of the BBS's own", Upgraded, true,
       [](UserRecord& r) { SetNumberFlag(r.numberFlags, 15, false); }, UpgradeEvidence::Written},
      {"as read, then a letter flag the upgrade does not manage", Upgraded, false,
       [](UserRecord& r) { r.letterFlags.bytes[3] ^= 0x80; }, UpgradeEvidence::NotWritten},
      {"written, then the grade changed again", Upgraded, true, [](UserRecord& r) { r.firstGrade = 77; },
       UpgradeEvidence::Unclear},
      {"half written: the grades but not the expiry", Upgraded, true,
       [](UserRecord& r) { StoreLittleEndian(r.expiryDate, 1700000000u); }, UpgradeEvidence::Unclear},
      {"a renewal as read", Renewed, false, [](UserRecord&) {}, UpgradeEvidence::NotWritten},
      {"a renewal as written", Renewed, true, [](UserRecord&) {}, UpgradeEvidence::Written},
      {"a renewal, then a credit: the tallies cannot tell", Renewed, true,
       [](UserRecord& r) { StoreLittleEndian(r.longTally, LittleEndianValue(r.longTally) + 5); },
       UpgradeEvidence::Unclear},
      {"an upgrade that changes nothing holds whatever is stored", [](const UserRecord& r) { return r; }, false,
       [](UserRecord& r) { StoreLittleEndian(r.longTally, 7); }, UpgradeEvidence::Written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UserRecord before = Before();
    const UserRecord after = c.upgrade(before);
    UserRecord stored = c.written ? after : before;
    c.change(stored);
    EXPECT_EQ(WeighUpgrade(before, after, stored), c.expected);
  }
}

TEST(UpgradeTrace, WithoutTheRecordAsReadEveryGovernedFieldButTheTalliesMustHold) {
  const UserRecord before = Before();
  const UserRecord after = Upgraded(before);
  UserRecord credited = after;
  StoreLittleEndian(credited.longTally, LittleEndianValue(credited.longTally) + 5);
  UserRecord regraded = after;
  regraded.secondGrade = 1;
  EXPECT_EQ(WeighUpgradeWithoutBefore(after, after), UpgradeEvidence::Written);
  EXPECT_EQ(WeighUpgradeWithoutBefore(after, credited), UpgradeEvidence::Written);
  EXPECT_EQ(WeighUpgradeWithoutBefore(after, regraded), UpgradeEvidence::NotWritten);
  EXPECT_EQ(WeighUpgradeWithoutBefore(after, before), UpgradeEvidence::NotWritten);
}

}  // namespace
