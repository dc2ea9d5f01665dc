// The expected upgrade of the test caller's record.
#include "expected_upgrade.h"

#include <cstring>
#include <ctime>

#include "test_bbs.h"

namespace reliability {

namespace {

// The record's fields by their offsets in the USERS.DAT layout.
constexpr size_t kTag = 352;
constexpr size_t kNumberFlags = 370;
constexpr size_t kLetterFlags = 375;
constexpr size_t kWordTally = 421;
constexpr size_t kFirstGrade = 451;
constexpr size_t kSecondGrade = 452;
constexpr size_t kLongTally = 1551;
constexpr size_t kExpiryDate = 1559;
constexpr size_t kExpiryGrade = 1563;

// Starts at the highest byte and shifts down, so the bytes 34 12 give 0x1234. The cast to uint8_t
// keeps a byte of 0x80 or more from being sign-extended into the higher bits.
uint32_t LittleEndian(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// Keeps only the low `width` bytes of the value; higher bits are dropped.
void PutLittleEndian(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

bool Bit(const uint8_t* bytes, int bit) { return (bytes[bit / 8] >> (bit % 8)) & 1; }

// Bits count from the lowest of each byte: bit 26 is bit 2 of the byte at + 3. The other bits of
// that byte stay as they were.
void PutBit(std::string& bytes, size_t at, int bit, bool on) {
  char& byte = bytes[at + static_cast<size_t>(bit / 8)];
  const char mask = static_cast<char>(1 << (bit % 8));
  byte = static_cast<char>(on ? byte | mask : byte & ~mask);
}

// Seconds since 1970 of midnight `days` after the date, by the C library's
// calendar, with no time zone: the door stores the local date as it is.
uint32_t MidnightAfter(int year, int month, int day, int days) {
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  // The day may run past the month's end, since timegm normalises it: 30 January plus 5 days is
  // day 35, which becomes 4 February.
  date.tm_mday = day + days;
  return static_cast<uint32_t>(timegm(&date));
}

}  // namespace

std::string ExpectedUsers(const std::string& before, const ValidationLevel& level, int year, int month, int day) {
  std::string users = before;
  const size_t record = static_cast<size_t>(kCallerRecord) * kUserRecordSize;
  // The helpers check no bounds, so a file too short for the caller's whole record comes back
  // unchanged.
  if (users.size() < record + kUserRecordSize) return users;
  users[record + kFirstGrade] = static_cast<char>(level.firstGrade);
  users[record + kSecondGrade] = static_cast<char>(level.secondGrade);
  users[record + kExpiryGrade] = static_cast<char>(level.expiryGrade);
  users[record + kTag] = static_cast<char>(level.tag.length);
  // Only the tag's own characters are copied; old bytes beyond the new length stay and count in a
  // comparison of whole files.
  std::memcpy(&users[record + kTag + 1], level.tag.chars, level.tag.length);
  // The sum wraps at 16 bits: 65535 plus 1 is stored as 0.
  PutLittleEndian(users, record + kWordTally,
                  (LittleEndian(users, record + kWordTally, 2) + LittleEndianValue(level.wordAddend)) & 0xFFFF, 2);
  PutLittleEndian(users, record + kLongTally, LittleEndian(users, record + kLongTally, 4) + LittleEndianValue(level.longAddend), 4);
  PutLittleEndian(users, record + kExpiryDate, MidnightAfter(year, month, day, LittleEndianValue(level.expiryDays)), 4);
  for (int n = 0; n <= 23; ++n) {
    // Flags 10 to 19 keep the caller's own values.
    if (n < 10 || n > 19) PutBit(users, record + kNumberFlags, n, Bit(level.numberFlags.bytes, n));
  }
  // Code 64 is bit 0 and code 90 is bit 26, so the flags span four bytes.
  for (int code = 64; code <= 90; ++code) {
    PutBit(users, record + kLetterFlags, code - 64, Bit(level.letterFlags.bytes, code - 64));
  }
  return users;
}

void LocalToday(int& year, int& month, int& day) {
  // One clock reading gives all three parts, so they belong to the same date even around midnight.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
}

}  // namespace reliability
