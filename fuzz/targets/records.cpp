// MORVEN.DAT, RENEGADE.DAT and USERS.DAT of any bytes, and the account
// upgrade of one user record.
//   - MORVEN.DAT reads into the configuration byte for byte; the name of
//     RENEGADE.DAT is the path's counted characters (at most 40) and
//     "RENEGADE.DAT"; the sysop level is bytes 43-44, signed.
//   - RENEGADE.DAT loads its first 9471 bytes as they are and ignores the
//     rest; the level of a letter A-Z is its 55 bytes from byte 7031 on,
//     any other letter has none; the user file is the data path's counted
//     characters and "USERS.DAT".
//   - The upgrade, the caller's record held, changed to the level of its
//     letter and written as a redemption does it, changes nothing outside
//     that record, and inside it exactly the fields the level governs, each
//     to the value worked out here from the raw bytes at their file
//     offsets; a letter outside A-Z names no level, so nothing is upgraded.
//
// Input: MORVEN.DAT (45 bytes), the date (year from 1980, month, day),
// option bits (0 SHARE installed, 1 the $25 level instead of the $10 one,
// 2 the letter from the next byte instead), that letter byte, a 16-bit
// record choice, how many bytes RENEGADE.DAT has beyond its record, then
// RENEGADE.DAT and USERS.DAT, of which only whole records are kept. Inputs
// too short for whole records are passed over: a short record, and a user
// file that is not whole records, stop the program, as they must.
#include <cstring>
#include <string>

#include "accounts/account_upgrade.h"
#include "accounts/renegade_records.h"
#include "app/door_config.h"
#include "common/file_checks.h"
#include "fuzz/targets/stand_ins.h"
#include "fuzz/targets/support.h"
#include "fuzz/targets/targets.h"

namespace records_fuzz {

constexpr size_t kLevelsAt = 7031;
constexpr uint32_t kLastMidnight = 4294944000u;
constexpr uint8_t kCompatibilityReadWrite = 0x02;
constexpr uint8_t kShareReadWrite = 0x42;

// File offsets inside one user record.
constexpr size_t kTag = 352;
constexpr size_t kNumberFlags = 370;
constexpr size_t kLetterFlags = 375;
constexpr size_t kWordTally = 421;
constexpr size_t kFirstGrade = 451;
constexpr size_t kSecondGrade = 452;
constexpr size_t kLongTally = 1551;
constexpr size_t kExpiryDate = 1559;
constexpr size_t kExpiryGrade = 1563;

// File offsets inside one validation level.
constexpr size_t kLevelFirstGrade = 26;
constexpr size_t kLevelSecondGrade = 27;
constexpr size_t kLevelLetterFlags = 28;
constexpr size_t kLevelNumberFlags = 32;
constexpr size_t kLevelWordAddend = 35;
constexpr size_t kLevelLongAddend = 37;
constexpr size_t kLevelExpiryDays = 41;
constexpr size_t kLevelExpiryGrade = 43;
constexpr size_t kLevelKeepLetters = 44;
constexpr size_t kLevelKeepNumbers = 45;
constexpr size_t kLevelTag = 46;

uint8_t At(const std::string& bytes, size_t offset) { return static_cast<uint8_t>(bytes[offset]); }

uint32_t Little(const std::string& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | At(bytes, offset + static_cast<size_t>(i));
  return value;
}

void PutLittle(std::string& bytes, size_t offset, int width, uint32_t value) {
  for (int i = 0; i < width; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

bool Bit(const std::string& bytes, size_t offset, int bit) {
  return ((At(bytes, offset + static_cast<size_t>(bit / 8)) >> (bit % 8)) & 1) != 0;
}

void PutBit(std::string& bytes, size_t offset, int bit, bool on) {
  char& byte = bytes[offset + static_cast<size_t>(bit / 8)];
  const int mask = 1 << (bit % 8);
  byte = static_cast<char>(on ? (byte | mask) : (byte & ~mask));
}

bool Leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int MonthLength(int month, int year) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && Leap(year) ? 29 : kLengths[month - 1];
}

// Days from 1 January 1970, counted year by year and month by month.
int64_t DaysFrom1970(int year, int month, int day) {
  int64_t days = 0;
  for (int y = 1970; y < year; ++y) days += Leap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += MonthLength(m, year);
  return days + day - 1;
}

// The expiry date stored: midnight `days` days after the date, or the last
// midnight 32 bits hold when that lies beyond it.
uint32_t Expiry(int year, int month, int day, uint32_t days) {
  const int64_t seconds = (DaysFrom1970(year, month, day) + days) * 86400;
  return seconds > kLastMidnight ? kLastMidnight : static_cast<uint32_t>(seconds);
}

// The record after the upgrade with the level's bytes, worked out from the
// record's bytes as they were.
std::string UpgradedRecord(std::string record, const std::string& level, int year, int month, int day) {
  record[kFirstGrade] = level[kLevelFirstGrade];
  record[kSecondGrade] = level[kLevelSecondGrade];
  PutLittle(record, kWordTally, 2, (Little(record, kWordTally, 2) + Little(level, kLevelWordAddend, 2)) & 0xFFFFu);
  PutLittle(record, kLongTally, 4, Little(record, kLongTally, 4) + Little(level, kLevelLongAddend, 4));
  record[kExpiryGrade] = level[kLevelExpiryGrade];
  const size_t tagLength = At(level, kLevelTag) < 8 ? At(level, kLevelTag) : 8;
  record[kTag] = static_cast<char>(tagLength);
  record.replace(kTag + 1, tagLength, level, kLevelTag + 1, tagLength);
  PutLittle(record, kExpiryDate, 4, Expiry(year, month, day, Little(level, kLevelExpiryDays, 2)));
  for (int n = 0; n <= 23; ++n) {
    if (n >= 10 && n <= 19) continue;  // the BBS's own flags
    if (Bit(level, kLevelNumberFlags, n)) {
      PutBit(record, kNumberFlags, n, true);
    } else if (At(level, kLevelKeepNumbers) == 0) {
      PutBit(record, kNumberFlags, n, false);
    }
  }
  for (int code = '@'; code <= 'Z'; ++code) {
    const int bit = code - '@';
    if (Bit(level, kLevelLetterFlags, bit)) {
      PutBit(record, kLetterFlags, bit, true);
    } else if (At(level, kLevelKeepLetters) == 0) {
      PutBit(record, kLetterFlags, bit, false);
    }
  }
  return record;
}

void CheckDoorConfig(const std::string& directory, const std::string& morven) {
  const std::string name = directory + "MORVEN.DAT";
  fuzz::WriteHostFile(name, morven);
  platform::DosHandle handle = -1;
  FUZZ_CHECK(OpenRecordFile(name.c_str(), handle) == 0);
  ReadRecord(handle, &doorConfig, kDoorConfigSize, name);
  CloseFile(handle, name);
  FUZZ_CHECK(std::memcmp(&doorConfig, morven.data(), kDoorConfigSize) == 0);
  const size_t pathLength = At(morven, 0) < 40 ? At(morven, 0) : 40;
  // The name is a C string, as the operating system takes it: a NUL in the
  // path ends it there.
  const std::string renegadeName = morven.substr(1, pathLength) + "RENEGADE.DAT";
  FUZZ_CHECK(std::string(RenegadeFileName()) == renegadeName.c_str());
  FUZZ_CHECK(SysopLevel() == static_cast<int16_t>(Little(morven, 43, 2)));
}

void CheckRenegadeConfig(const std::string& directory, const std::string& renegade, RenegadeConfig& config) {
  const std::string name = directory + "RENEGADE.DAT";
  fuzz::WriteHostFile(name, renegade);
  FUZZ_CHECK(LoadRenegadeConfig(name.c_str(), config) == 0);
  FUZZ_CHECK(std::memcmp(&config, renegade.data(), kRenegadeConfigSize) == 0);
  FUZZ_CHECK(UserFileName(config) == renegade.substr(1, At(renegade, 0)) + "USERS.DAT");
  for (int letter = 0; letter < 256; ++letter) {
    const ValidationLevel* level = LevelOfLetter(config, static_cast<char>(letter));
    if (letter < 'A' || letter > 'Z') {
      FUZZ_CHECK(level == nullptr);
      continue;
    }
    const size_t offset = kLevelsAt + static_cast<size_t>(letter - 'A') * kValidationLevelSize;
    FUZZ_CHECK(level != nullptr && std::memcmp(level, renegade.data() + offset, kValidationLevelSize) == 0);
  }
}

}  // namespace records_fuzz

int FuzzRecords(const uint8_t* data, size_t size) {
  using namespace records_fuzz;
  fuzz::PrepareProcess();
  fuzz::InputBytes input(data, size);
  const std::string morven = input.Take(kDoorConfigSize);
  const int year = 1980 + input.Byte() % 128;
  const int month = 1 + input.Byte() % 12;
  const int day = 1 + input.Byte() % MonthLength(month, year);
  const uint8_t options = input.Byte();
  const uint8_t letterByte = input.Byte();
  const uint16_t recordChoice = input.Word();
  const size_t renegadeSize = kRenegadeConfigSize + input.Byte();
  const std::string renegade = input.Take(renegadeSize);
  std::string users = input.Rest();
  users.resize(users.size() - users.size() % kUserRecordSize);
  if (morven.size() < kDoorConfigSize || renegade.size() < renegadeSize || users.size() < kUserRecordSize) return 0;

  const std::string& directory = fuzz::ScratchDirectory();
  fuzz::StandIns& standIns = fuzz::SessionStandIns();
  standIns.Renew();
  standIns.Clock().Set(year, month, day, 12, 30);

  CheckDoorConfig(directory, morven);
  static RenegadeConfig config;
  CheckRenegadeConfig(directory, renegade, config);

  const bool shareLoaded = (options & 1) != 0;
  char letter = (options & 2) != 0 ? doorConfig.level25 : doorConfig.level10;
  if ((options & 4) != 0) letter = static_cast<char>(letterByte);
  const int32_t record = recordChoice % static_cast<int32_t>(users.size() / kUserRecordSize);
  const std::string usersName = directory + "USERS.DAT";
  fuzz::WriteHostFile(usersName, users);
  // The upgrade writes only under the scratch directory, whatever the data
  // path of the input says.
  config.dataPath = directory;
  SetRecordOpenMode(kCompatibilityReadWrite);

  const ValidationLevel* chosen = LevelOfLetter(config, letter);
  if (letter < 'A' || letter > 'Z') {
    FUZZ_CHECK(chosen == nullptr);
    return 0;
  }
  FUZZ_CHECK(chosen != nullptr);
  HeldUserRecord held;
  HoldUserRecord(config, record, shareLoaded, held);
  WriteHeldRecord(held, ::UpgradedRecord(*chosen, held.user));
  ReleaseUserRecord(held);
  const std::string after = fuzz::HostFile(usersName);
  FUZZ_CHECK(RecordOpenMode() == (shareLoaded ? kShareReadWrite : kCompatibilityReadWrite));
  FUZZ_CHECK(after.size() == users.size());
  const size_t start = static_cast<size_t>(record) * kUserRecordSize;
  const size_t end = start + kUserRecordSize;
  FUZZ_CHECK(after.compare(0, start, users, 0, start) == 0);
  FUZZ_CHECK(after.compare(end, std::string::npos, users, end, std::string::npos) == 0);
  const std::string level =
      renegade.substr(kLevelsAt + static_cast<size_t>(letter - 'A') * kValidationLevelSize, kValidationLevelSize);
  FUZZ_CHECK(after.substr(start, kUserRecordSize) ==
             UpgradedRecord(users.substr(start, kUserRecordSize), level, year, month, day));
  return 0;
}
