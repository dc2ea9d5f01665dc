// Renegade's records as the door uses them: the start of RENEGADE.DAT with
// its 26 validation levels, and the 1567-byte records of USERS.DAT.
//
// The door knows only the few fields it uses; every other byte is kept in an
// opaque filler and goes back to USERS.DAT exactly as it was read. Every
// struct here is made of single bytes, so the compiler adds no padding; the
// static_asserts below each struct pin the offsets to the file layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "accounts/flag_sets.h"
#include "accounts/little_endian.h"
#include "common/bounded_text.h"

constexpr uint16_t kValidationLevelSize = 55;
constexpr uint16_t kRenegadeConfigSize = 9471;
constexpr uint16_t kUserRecordSize = 1567;
constexpr int kLevelCount = 26;  // "A" to "Z"

// One validation level of RENEGADE.DAT: what an account of that level gets.
struct ValidationLevel {
  BoundedText<25> description;  // 0: shown when the sysop picks a level
  uint8_t firstGrade;           // 26: copied into the user record
  uint8_t secondGrade;          // 27: copied into the user record
  LetterFlagSet letterFlags;    // 28: letter flags granted
  NumberFlagSet numberFlags;    // 32: number flags granted
  Le16 wordAddend;              // 35: added to the user's 16-bit tally
  Le32 longAddend;              // 37: added to the user's 32-bit tally
  Le16 expiryDays;              // 41: days from the upgrade to the expiry date
  uint8_t expiryGrade;          // 43: copied into the user record
  uint8_t keepLetterFlags;      // 44: 0 clears the letter flags the level lacks
  uint8_t keepNumberFlags;      // 45: 0 clears the number flags the level lacks
  BoundedText<8> tag;           // 46: copied into the user record
};

static_assert(sizeof(ValidationLevel) == kValidationLevelSize);
static_assert(offsetof(ValidationLevel, firstGrade) == 26);
static_assert(offsetof(ValidationLevel, secondGrade) == 27);
static_assert(offsetof(ValidationLevel, letterFlags) == 28);
static_assert(offsetof(ValidationLevel, numberFlags) == 32);
static_assert(offsetof(ValidationLevel, wordAddend) == 35);
static_assert(offsetof(ValidationLevel, longAddend) == 37);
static_assert(offsetof(ValidationLevel, expiryDays) == 41);
static_assert(offsetof(ValidationLevel, expiryGrade) == 43);
static_assert(offsetof(ValidationLevel, keepLetterFlags) == 44);
static_assert(offsetof(ValidationLevel, keepNumberFlags) == 45);
static_assert(offsetof(ValidationLevel, tag) == 46);

// The first 9471 bytes of RENEGADE.DAT, read as one record and never written.
struct RenegadeConfig {
  // The BBS's data directory, normally ending in a backslash. The BBS's own
  // field is shorter than 255; the door reads only the length byte and the
  // characters it counts, which never reach past byte 255.
  BoundedText<255> dataPath;                       // 0
  uint8_t unused1[7031 - 256];                     // 256
  ValidationLevel levels[kLevelCount];             // 7031: "A" to "Z", no gap
  uint8_t unused2[kRenegadeConfigSize - 8461];     // 8461
};

static_assert(sizeof(RenegadeConfig) == kRenegadeConfigSize);
static_assert(offsetof(RenegadeConfig, levels) == 7031);
static_assert(offsetof(RenegadeConfig, levels) + kLevelCount * kValidationLevelSize == 8461);

// One record of USERS.DAT; record n starts at byte n * 1567.
struct UserRecord {
  uint8_t unused1[352];          // 0
  BoundedText<8> tag;            // 352
  uint8_t unused2[370 - 361];    // 361
  NumberFlagSet numberFlags;     // 370
  uint8_t unused3[375 - 373];    // 373: bytes 373 and 374, never touched
  LetterFlagSet letterFlags;     // 375
  uint8_t unused4[421 - 379];    // 379
  Le16 wordTally;                // 421
  uint8_t unused5[451 - 423];    // 423
  uint8_t firstGrade;            // 451
  uint8_t secondGrade;           // 452
  uint8_t unused6[1551 - 453];   // 453
  Le32 longTally;                // 1551
  uint8_t unused7[1559 - 1555];  // 1555
  Le32 expiryDate;               // 1559: seconds since 1970-01-01 00:00, local time
  uint8_t expiryGrade;           // 1563
  uint8_t unused8[kUserRecordSize - 1564];  // 1564
};

static_assert(sizeof(UserRecord) == kUserRecordSize);
static_assert(offsetof(UserRecord, tag) == 352);
static_assert(offsetof(UserRecord, numberFlags) == 370);
static_assert(offsetof(UserRecord, unused3) == 373);
static_assert(offsetof(UserRecord, letterFlags) == 375);
static_assert(offsetof(UserRecord, wordTally) == 421);
static_assert(offsetof(UserRecord, firstGrade) == 451);
static_assert(offsetof(UserRecord, secondGrade) == 452);
static_assert(offsetof(UserRecord, longTally) == 1551);
static_assert(offsetof(UserRecord, expiryDate) == 1559);
static_assert(offsetof(UserRecord, expiryGrade) == 1563);

// The level of a letter "A" to "Z"; nullptr for any other character, since
// the table has no entry for it.
const ValidationLevel* LevelOfLetter(const RenegadeConfig& config, char letter);

// The user file's name: the data path followed directly by USERS.DAT, with
// no separator added (the BBS keeps the backslash in the path).
std::string UserFileName(const RenegadeConfig& config);

// Byte offset of a user record in USERS.DAT; negative for a negative
// record number.
inline int64_t UserRecordOffset(int32_t recordNumber) {
  return static_cast<int64_t>(recordNumber) * kUserRecordSize;
}

// Reads RENEGADE.DAT into config. Returns the open's error for the caller to
// test (0 when open); a file shorter than one record is an unexpected file
// error and stops the program.
uint16_t LoadRenegadeConfig(const char* name, RenegadeConfig& config);
