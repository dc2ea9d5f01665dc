// The account upgrade.
#include "accounts/account_upgrade.h"

#include <cstring>
#include <string>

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
  Store(user.wordTally, static_cast<uint16_t>(Value(user.wordTally) + Value(level.wordAddend)));
  Store(user.longTally, Value(user.longTally) + Value(level.longAddend));
  user.expiryGrade = level.expiryGrade;
  // Only the characters that the new length counts are copied; the bytes
  // after them are left as the BBS wrote them.
  const int tagLength = level.tag.Length();
  user.tag.length = static_cast<uint8_t>(tagLength);
  std::memcpy(user.tag.chars, level.tag.chars, static_cast<size_t>(tagLength));
  Store(user.expiryDate, ExpirySeconds(today, Value(level.expiryDays)));
  ApplyNumberFlags(level, user.numberFlags);
  ApplyLetterFlags(level, user.letterFlags);
}

namespace {

// Opens USERS.DAT in the upgrade's open mode and finds the caller's record
// in it; every way in which the record cannot be had is an unexpected file
// error. A file that is not a whole number of records is no user file of
// this layout (other versions of the BBS use other sizes): a write into it
// would damage accounts.
platform::DosHandle OpenUserRecord(const RenegadeConfig& config, int32_t userRecordNumber, bool shareLoaded,
                                   uint32_t& position) {
  const std::string name = UserFileName(config);
  if (shareLoaded) SetRecordOpenMode(kUpgradeOpenMode);
  platform::DosHandle handle = -1;
  CheckFile(OpenRecordFile(name.c_str(), handle), "USERS.DAT open");
  // The record has to lie wholly inside the 32-bit file positions; one that
  // does not (a negative number included) cannot be read.
  const int64_t offset = UserRecordOffset(userRecordNumber);
  if (offset < 0 || offset + kUserRecordSize > int64_t{UINT32_MAX}) {
    StopOnFileError(platform::kDosReadFault, "USERS.DAT read");
  }
  position = static_cast<uint32_t>(offset);
  const uint32_t size = FileSize(handle, "USERS.DAT size");
  if (size % kUserRecordSize != 0 || position + uint64_t{kUserRecordSize} > size) {
    StopOnFileError(platform::kDosReadFault, "USERS.DAT read");
  }
  return handle;
}

}  // namespace

void CheckUserRecordReadable(const RenegadeConfig& config, int32_t userRecordNumber, bool shareLoaded) {
  uint32_t position = 0;
  const platform::DosHandle handle = OpenUserRecord(config, userRecordNumber, shareLoaded, position);
  UserRecord user;
  SeekFile(handle, position, "USERS.DAT seek");
  ReadRecord(handle, &user, kUserRecordSize, "USERS.DAT read");
  CloseFile(handle, "USERS.DAT close");
}

UpgradeResult UpgradeAccount(const RenegadeConfig& config, char letter, int32_t userRecordNumber,
                             bool shareLoaded, PendingConsume* paidBy) {
  const ValidationLevel* level = LevelOfLetter(config, letter);
  if (level == nullptr) return UpgradeResult::NoLevel;

  uint32_t position = 0;
  const platform::DosHandle handle = OpenUserRecord(config, userRecordNumber, shareLoaded, position);
  CheckFile(platform::Files().LockRange(handle, position, kUserRecordSize), "USERS.DAT lock");
  UserRecord user;
  SeekFile(handle, position, "USERS.DAT seek");
  ReadRecord(handle, &user, kUserRecordSize, "USERS.DAT read");

  const platform::DosDate date = platform::GetDate();
  ApplyValidationLevel(*level, {date.year, date.month, date.day}, user);

  SeekFile(handle, position, "USERS.DAT seek");
  WriteRecord(handle, &user, kUserRecordSize, "USERS.DAT write");
  if (paidBy != nullptr) {
    // The written record is the point of no return: the ID that pays for it
    // is spent now, after the record has been put on disk, so that a power
    // cut never leaves the ID gone and the upgrade lost. A commit that fails
    // still finds the record written, so the ID is spent before the error
    // stops the program: given back, it could buy a second upgrade.
    const uint16_t committed = platform::Files().Commit(handle);
    SettleConsume(*paidBy);
    CheckFile(committed, "USERS.DAT commit");
  }
  // Closing lets go of the lock too; the record is complete on the file by then.
  CloseFile(handle, "USERS.DAT close");
  return UpgradeResult::Upgraded;
}
