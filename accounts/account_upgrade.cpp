// The account upgrade.
#include "accounts/account_upgrade.h"

#include <cstring>
#include <string>

#include "accounts/id_lists.h"
#include "accounts/list_files.h"
#include "common/file_checks.h"
#include "common/stop_program.h"
#include "platform/date_time.h"
#include "platform/dos_files.h"

namespace {

constexpr uint8_t kUpgradeOpenMode = platform::kOpenReadWrite | platform::kShareDenyNone;  // 42h

// Flag numbers the door manages; 10 to 19 belong to the BBS alone.
bool IsManagedNumberFlag(int n) { return n <= 9 || n >= 20; }

// Sets the flags the level has; clears the others only when the level's
// switch is 0.
void ApplyLetterFlags(const ValidationLevel& level, LetterFlagSet& flags) {
  for (int code = kFirstLetterFlag; code <= 'Z'; ++code) {
    if (HasLetterFlag(level.letterFlags, code)) {
      SetLetterFlag(flags, code, true);
    } else if (level.keepLetterFlags == 0) {
      SetLetterFlag(flags, code, false);
    }
  }
}

// The same rule for number flags 0 to 9 and 20 to 23.
void ApplyNumberFlags(const ValidationLevel& level, NumberFlagSet& flags) {
  for (int n = 0; n <= kLastNumberFlag; ++n) {
    if (!IsManagedNumberFlag(n)) continue;
    if (HasNumberFlag(level.numberFlags, n)) {
      SetNumberFlag(flags, n, true);
    } else if (level.keepNumberFlags == 0) {
      SetNumberFlag(flags, n, false);
    }
  }
}

}  // namespace

uint32_t ExpirySeconds(CalendarDate today, uint16_t expiryDays) {
  const CalendarDate expiry = DateAfterDays(today, expiryDays);
  if (DaysSince1970(expiry) * 86400 > int64_t{kLastStorableMidnight}) return kLastStorableMidnight;
  return SecondsSince1970(static_cast<int16_t>(expiry.year), expiry.month, expiry.day, 0, 0);
}

void ApplyValidationLevel(const ValidationLevel& level, CalendarDate today, UserRecord& user) {
  user.firstGrade = level.firstGrade;
  user.secondGrade = level.secondGrade;
  StoreLittleEndian(user.wordTally,
                    static_cast<uint16_t>(LittleEndianValue(user.wordTally) + LittleEndianValue(level.wordAddend)));
  StoreLittleEndian(user.longTally, LittleEndianValue(user.longTally) + LittleEndianValue(level.longAddend));
  user.expiryGrade = level.expiryGrade;
  // Only the characters that the new length counts are copied; the bytes
  // after them are left as the BBS wrote them.
  const int tagLength = level.tag.Length();
  user.tag.length = static_cast<uint8_t>(tagLength);
  std::memcpy(user.tag.chars, level.tag.chars, static_cast<size_t>(tagLength));
  StoreLittleEndian(user.expiryDate, ExpirySeconds(today, LittleEndianValue(level.expiryDays)));
  ApplyNumberFlags(level, user.numberFlags);
  ApplyLetterFlags(level, user.letterFlags);
}

void HoldUserRecord(const RenegadeConfig& config, int32_t userRecordNumber, bool shareLoaded,
                    HeldUserRecord& held) {
  held = HeldUserRecord{};
  held.number = userRecordNumber;
  held.fileName = ResolveOrStop(UserFileName(config));
  if (shareLoaded) SetRecordOpenMode(kUpgradeOpenMode);
  CheckFile(OpenRecordFile(held.fileName.c_str(), held.handle), "USERS.DAT open");
  // The record has to lie wholly inside the 32-bit file positions; one that
  // does not (a negative number included) cannot be read. A file that is
  // not a whole number of records is no user file of this layout: a write
  // into it would damage accounts.
  const int64_t offset = UserRecordOffset(userRecordNumber);
  if (offset < 0 || offset + kUserRecordSize > int64_t{UINT32_MAX}) {
    StopOnFileError(platform::kDosReadFault, "USERS.DAT read");
  }
  held.position = static_cast<uint32_t>(offset);
  const uint32_t size = FileSize(held.handle, "USERS.DAT size");
  if (size % kUserRecordSize != 0 || held.position + uint64_t{kUserRecordSize} > size) {
    StopOnFileError(platform::kDosReadFault, "USERS.DAT read");
  }
  CheckFile(platform::Files().LockRange(held.handle, held.position, kUserRecordSize), "USERS.DAT lock");
  SeekFile(held.handle, held.position, "USERS.DAT seek");
  ReadRecord(held.handle, &held.user, kUserRecordSize, "USERS.DAT read");
}

void WriteHeldRecord(HeldUserRecord& held, const UserRecord& user) {
  uint32_t position = 0;
  uint16_t error = platform::Files().Seek(held.handle, static_cast<int32_t>(held.position),
                                          platform::SeekOrigin::Start, position);
  if (error != platform::kDosOk) {
    NoteUpgradeUnwritten();
    StopOnFileError(error, "USERS.DAT seek");
  }
  uint16_t done = 0;
  error = platform::Files().Write(held.handle, &user, kUserRecordSize, done);
  if (error == platform::kDosOk && done != kUserRecordSize) error = platform::kDosWriteFault;
  if (error != platform::kDosOk) {
    // A write that failed before its first byte left the record as read.
    // Part of one may be on the file: the record as read goes back over
    // it, so that no half-written record is left, and the record decides.
    if (done == 0) NoteUpgradeUnwritten();
    if (done > 0) {
      uint16_t restored = 0;
      if (platform::Files().Seek(held.handle, static_cast<int32_t>(held.position), platform::SeekOrigin::Start,
                                 position) == platform::kDosOk) {
        platform::Files().Write(held.handle, &held.user, kUserRecordSize, restored);
      }
    }
    StopOnFileError(error, "USERS.DAT write");
  }
  CommitFile(held.handle, "USERS.DAT commit");
}

void ReleaseUserRecord(HeldUserRecord& held) {
  if (held.handle < 0) return;
  const platform::DosHandle handle = held.handle;
  held.handle = -1;
  CloseFile(handle, "USERS.DAT close");
}

void WriteUpgradeAndSettle(HeldUserRecord& held, const UserRecord& after) {
  BeginPaidUpgrade();
  WriteHeldRecord(held, after);
  NoteUpgradeCommitted();
  SettleTakenId();
}

UserRecord UpgradedRecord(const ValidationLevel& level, const UserRecord& user) {
  UserRecord after = user;
  const platform::DosDate date = platform::GetDate();
  ApplyValidationLevel(level, {date.year, date.month, date.day}, after);
  return after;
}
