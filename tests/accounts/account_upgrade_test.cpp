// The account upgrade: the level's rules applied to a record, and the
// rewrite of one USERS.DAT record in place.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "accounts/account_upgrade.h"
#include "accounts/id_lists.h"
#include "accounts/list_recovery.h"
#include "common/file_checks.h"
#include "platform/date_time.h"
#include "platform/standins/standin_files.h"
#include "tests/support/scratch_dir.h"

namespace {

// A clock that answers one fixed date.
class FixedClock : public platform::ClockService {
 public:
  explicit FixedClock(platform::DosDate date) : date_(date) {}
  // The time is 13:45 and not midnight, so an expiry date that took over the time of day would
  // differ from the midnight that RewritesOnlyTheCallersRecord expects.
  platform::DosDateTime Now() override { return {date_, {13, 45, 0, 0}}; }
  int64_t SteadyMilliseconds() override { return 0; }

 private:
  platform::DosDate date_;
};

// Puts a clock in force for one test.
class ScopedClock {
 public:
  // The clock is installed by address, so it is a member and lives as long as it is in force.
  explicit ScopedClock(platform::DosDate date) : clock_(date) { platform::InstallClockService(&clock_); }
  // Runs before clock_ is destroyed, so the installed pointer never outlasts the clock.
  ~ScopedClock() { platform::InstallClockService(nullptr); }

 private:
  FixedClock clock_;
};

// A file service that also notes the mode of each open and the ranges of
// each lock.
class ObservingFiles : public platform::FaultyFileService {
 public:
  uint16_t Open(const char* name, uint8_t mode, platform::DosHandle& handle) override {
    // Noted before the call is passed on, so an open that fails is in the list as well.
    openModes.push_back(mode);
    return FaultyFileService::Open(name, mode, handle);
  }
  uint16_t LockRange(platform::DosHandle handle, uint32_t offset, uint32_t length) override {
    // The range is noted as asked for, whether or not the lock is then granted.
    lockedRanges.push_back({offset, length});
    return FaultyFileService::LockRange(handle, offset, length);
  }

  std::vector<uint8_t> openModes;
  std::vector<std::pair<uint32_t, uint32_t>> lockedRanges;
};

// A byte pattern that differs at every offset, so that a byte moved or
// written at the wrong place shows.
std::string PatternBytes(size_t size, uint8_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = 0x9E3779B9u ^ seed;
  for (char& b : bytes) {
    // The arithmetic wraps at 32 bits. The top byte is the one used because the low bits of such a
    // generator repeat after a short run. The same size and seed give the same bytes again.
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

// at() throws on an offset past the end, so a wrong offset in a test cannot write outside the
// string.
void PutByte(std::string& bytes, size_t offset, uint8_t value) { bytes.at(offset) = static_cast<char>(value); }

// Low byte first, for widths up to 4: 0x800001 with width 3 is stored as 01 00 80.
void PutLe(std::string& bytes, size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) PutByte(bytes, offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

// A level with every field set to a value that shows where it went.
ValidationLevel SampleLevel() {
  ValidationLevel level;
  std::memset(static_cast<void*>(&level), 0, sizeof level);
  level.description = "Sample";
  level.firstGrade = 0x51;
  level.secondGrade = 0x52;
  level.letterFlags = {{0x02, 0x00, 0x00, 0x04}};  // "A" and "Z"
  level.numberFlags = {{0x01, 0x00, 0x80}};         // flags 0 and 23
  StoreLittleEndian(level.wordAddend, 1);
  StoreLittleEndian(level.longAddend, 0x20);
  StoreLittleEndian(level.expiryDays, 30);
  level.expiryGrade = 0x53;
  level.keepLetterFlags = 0;
  level.keepNumberFlags = 0;
  level.tag = "NEWTAG";
  return level;
}

constexpr CalendarDate kJanuary15th2024{2024, 1, 15};

TEST(ApplyValidationLevel, CopiesAddsAndDatesExactlyTheNamedFields) {
  // The record starts as a pattern and the expected bytes as a copy of it, so each byte not named
  // below must come through unchanged.
  std::string before = PatternBytes(kUserRecordSize, 7);
  PutLe(before, 421, 0xFFFF, 2);      // wordTally wraps to 0
  PutLe(before, 1551, 0xFFFFFFF0u, 4);  // longTally wraps to 0x10
  PutByte(before, 352, 8);
  std::memcpy(&before[353], "OLD-TAG!", 8);
  UserRecord user;
  // Filled from raw bytes and compared as raw bytes, so the numeric offsets here also check that
  // the fields of UserRecord lie where the file has them.
  std::memcpy(&user, before.data(), kUserRecordSize);

  ApplyValidationLevel(SampleLevel(), kJanuary15th2024, user);

  std::string expected = before;
  PutByte(expected, 352, 6);
  std::memcpy(&expected[353], "NEWTAG", 6);  // "!" and the byte before it stay: "NEWTAGG!"
  // Sets all three bytes, of which the next two lines work out the last two again, because flags
  // 10 to 19 come from the user and not from the level.
  PutLe(expected, 370, 0x800001, 3);        // managed number flags replaced ...
  expected[371] = static_cast<char>(before[371] & 0xFC);  // ... 10 to 15 kept, 8 and 9 cleared
  expected[372] = static_cast<char>((before[372] & 0x0F) | 0x80);  // 16 to 19 kept
  PutByte(expected, 375, 0x02);
  PutByte(expected, 376, 0x00);
  PutByte(expected, 377, 0x00);
  // Byte 378 holds codes 88 to 95. The low three bits, X to Z, come from the level, which has only
  // "Z"; the upper five stay the user's.
  PutByte(expected, 378, static_cast<uint8_t>((before[378] & 0xF8) | 0x04));  // codes 91-95 kept
  PutLe(expected, 421, 0x0000, 2);
  PutByte(expected, 451, 0x51);
  PutByte(expected, 452, 0x52);
  PutLe(expected, 1551, 0x10, 4);
  PutLe(expected, 1559, 1707868800u, 4);  // 14 February 2024 00:00
  PutByte(expected, 1563, 0x53);

  const std::string after(reinterpret_cast<const char*>(&user), kUserRecordSize);
  for (size_t at = 0; at < kUserRecordSize; ++at) {
    EXPECT_EQ(static_cast<uint8_t>(after[at]), static_cast<uint8_t>(expected[at])) << "byte " << at;
  }
  // The two bytes between the number flags and the letter flags belong to neither set, so
  // replacing both sets must step over them.
  EXPECT_EQ(after.substr(373, 2), before.substr(373, 2));
}

// Each case: the level's flags and switches, the user's flags before, the
// user's flags after (number flags then letter flags, bytes 370-372 and
// 375-378).
TEST(ApplyValidationLevel, FlagRules) {
  struct Case {
    const char* what;
    NumberFlagSet levelNumbers;
    LetterFlagSet levelLetters;
    uint8_t keepNumbers, keepLetters;
    // One value for all seven flag bytes: 0xFF shows what gets cleared, 0x00 what gets set, and
    // 0xA5 that a mixed pattern survives.
    uint8_t userBefore;  // every flag byte of the user
    NumberFlagSet numbersAfter;
    LetterFlagSet lettersAfter;
  };
  // The flags a level may touch are FF 03 F0 for numbers and FF FF FF 07 for letters. With the
  // switch at 0 those bits are cleared in the user's flags and the level's put in; otherwise the
  // level's are only added. An empty level on FF FF FF thus leaves 00 FC 0F. The second case uses
  // 0xFF as a switch to show that values other than 1 count as set.
  const Case cases[] = {
      {"empty level, switches 0: managed flags cleared, 10-19 and 91-95 kept",
       {{0, 0, 0}}, {{0, 0, 0, 0}}, 0, 0, 0xFF, {{0x00, 0xFC, 0x0F}}, {{0x00, 0x00, 0x00, 0xF8}}},
      {"empty level, switches set: nothing changes",
       {{0, 0, 0}}, {{0, 0, 0, 0}}, 1, 0xFF, 0xA5, {{0xA5, 0xA5, 0xA5}}, {{0xA5, 0xA5, 0xA5, 0xA5}}},
      {"full level onto nothing: managed flags set, 10-19 and 91-95 stay clear",
       {{0xFF, 0xFF, 0xFF}}, {{0xFF, 0xFF, 0xFF, 0xFF}}, 0, 0, 0x00, {{0xFF, 0x03, 0xF0}}, {{0xFF, 0xFF, 0xFF, 0x07}}},
      {"switches set add to what the user has",
       {{0x01, 0x02, 0x10}}, {{0x02, 0x00, 0x00, 0x04}}, 1, 1, 0x00, {{0x01, 0x02, 0x10}}, {{0x02, 0x00, 0x00, 0x04}}},
      {"the @ bit is a letter flag like any other",
       {{0, 0, 0}}, {{0x01, 0, 0, 0}}, 1, 1, 0x00, {{0, 0, 0}}, {{0x01, 0, 0, 0}}},
      {"letter switch 0, number switch set: only letters replaced",
       {{0, 0, 0}}, {{0x02, 0, 0, 0}}, 1, 0, 0xFF, {{0xFF, 0xFF, 0xFF}}, {{0x02, 0x00, 0x00, 0xF8}}},
      {"number switch 0, letter switch set: only numbers replaced",
       {{0x04, 0, 0}}, {{0, 0, 0, 0}}, 0, 1, 0xFF, {{0x04, 0xFC, 0x0F}}, {{0xFF, 0xFF, 0xFF, 0xFF}}},
      {"level bits 10-19 and 91-95 are not given",
       {{0, 0xFC, 0x0F}}, {{0, 0, 0, 0xF8}}, 1, 1, 0x00, {{0, 0, 0}}, {{0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    ValidationLevel level = SampleLevel();
    level.numberFlags = c.levelNumbers;
    level.letterFlags = c.levelLetters;
    level.keepNumberFlags = c.keepNumbers;
    level.keepLetterFlags = c.keepLetters;
    UserRecord user;
    // A fill that is neither 0 nor 0xFF, so that a stray clear or set in the unused bytes checked
    // below is noticed.
    std::memset(static_cast<void*>(&user), 0x3C, sizeof user);
    std::memset(user.numberFlags.bytes, c.userBefore, 3);
    std::memset(user.letterFlags.bytes, c.userBefore, 4);
    ApplyValidationLevel(level, kJanuary15th2024, user);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(user.numberFlags.bytes[b], c.numbersAfter.bytes[b]) << c.what << ", number byte " << b;
    for (int b = 0; b < 4; ++b) EXPECT_EQ(user.letterFlags.bytes[b], c.lettersAfter.bytes[b]) << c.what << ", letter byte " << b;
    EXPECT_EQ(user.unused3[0], 0x3C) << c.what;
    EXPECT_EQ(user.unused3[1], 0x3C) << c.what;
  }
}

TEST(ApplyValidationLevel, TalliesWrapAtTheirWidth) {
  struct Case {
    uint16_t word, wordAddend;
    uint32_t longValue, longAddend;
    uint16_t wordAfter;
    uint32_t longAfter;
  };
  const Case cases[] = {
      {65535, 1, 0xFFFFFFFFu, 1, 0, 0},
      {10, 0xFFFF, 10, 0xFFFFFFFFu, 9, 9},  // an addend of all ones takes one away
      {0x1234, 0, 0x12345678u, 0, 0x1234, 0x12345678u},
      {0x00FF, 0x0001, 0x00FFFFFFu, 0x00000001u, 0x0100, 0x01000000u},  // carries across bytes
  };
  for (const Case& c : cases) {
    ValidationLevel level = SampleLevel();
    StoreLittleEndian(level.wordAddend, c.wordAddend);
    StoreLittleEndian(level.longAddend, c.longAddend);
    UserRecord user{};
    StoreLittleEndian(user.wordTally, c.word);
    StoreLittleEndian(user.longTally, c.longValue);
    ApplyValidationLevel(level, kJanuary15th2024, user);
    EXPECT_EQ(LittleEndianValue(user.wordTally), c.wordAfter) << c.word << " + " << c.wordAddend;
    EXPECT_EQ(LittleEndianValue(user.longTally), c.longAfter) << c.longValue << " + " << c.longAddend;
  }
}

TEST(ApplyValidationLevel, TagTakesTheLevelsLengthAndOnlyItsCharacters) {
  struct Case {
    uint8_t levelLength;
    const char* levelChars;  // 8 bytes
    std::string after;       // the user's 9 tag bytes afterwards
  };
  // The literals are split after the length byte where the next character is a hex digit, since
  // "\x03A" would be read as one longer escape. The size of 9 is given because the first case
  // begins with a zero byte, which would otherwise end the string.
  const Case cases[] = {
      {0, "XXXXXXXX", std::string("\x00OLDTAG!!", 9)},  // emptied; old characters stay behind
      {3, "ABCxxxxx", std::string("\x03" "ABCTAG!!", 9)},
      {8, "12345678", std::string("\x08" "12345678", 9)},
      {200, "LONGLONG", std::string("\x08" "LONGLONG", 9)},  // a length past the field is cut to 8
  };
  for (const Case& c : cases) {
    ValidationLevel level = SampleLevel();
    // Length and characters are set separately, so that a case can hold a length past 8, or
    // characters beyond its length that must not be copied.
    level.tag.length = c.levelLength;
    std::memcpy(level.tag.chars, c.levelChars, 8);
    UserRecord user{};
    user.tag.length = 8;
    std::memcpy(user.tag.chars, "OLDTAG!!", 8);
    ApplyValidationLevel(level, kJanuary15th2024, user);
    // All nine bytes are compared, the length byte included, so characters behind the new end
    // count too. The length is printed as an int because a uint8_t would come out as a character.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&user.tag), 9), c.after) << int{c.levelLength};
  }
}

TEST(ApplyValidationLevel, ExpiryDates) {
  struct Case {
    CalendarDate today;
    uint16_t days;
    uint32_t stored;
  };
  const Case cases[] = {
      {{2024, 1, 15}, 30, 1707868800u},
      {{2024, 1, 15}, 0, 1705276800u},  // today at 00:00, already past
      {{2024, 1, 31}, 29, 1709164800u},  // 29 February 2024
      {{2023, 1, 31}, 29, 1677628800u},  // 1 March 2023
      {{2023, 12, 20}, 15, 1704326400u},  // 4 January 2024
      {{2023, 3, 1}, 365, 1709164800u},   // 29 February 2024
      {{2106, 1, 1}, 37, 4294944000u},    // 7 February 2106: the last midnight that fits
      {{2106, 1, 1}, 38, 4294944000u},    // beyond it: that midnight is kept
      {{2024, 1, 15}, 65535, 4294944000u},
  };
  for (const Case& c : cases) {
    UserRecord user{};
    ValidationLevel level = SampleLevel();
    StoreLittleEndian(level.expiryDays, c.days);
    ApplyValidationLevel(level, c.today, user);
    EXPECT_EQ(LittleEndianValue(user.expiryDate), c.stored)
        << c.today.year << "-" << c.today.month << "-" << c.today.day << " +" << c.days;
  }
}

// USERS.DAT rewritten in place, with a RENEGADE.DAT level set up in memory.
class UpgradeFile : public doortest::ScratchDirTest {
 protected:
  void SetUp() override {
    doortest::ScratchDirTest::SetUp();
    std::memset(static_cast<void*>(&config_), 0, sizeof config_);
    // The path is in DOS form while the file is made below as BBS/USERS.DAT; the upgrade has to
    // reach the same file through it.
    config_.dataPath = "BBS\\";
    // Levels are indexed from the letter A, so K is entry 10. The tests ask for K because it is
    // the only level filled in.
    config_.levels['K' - 'A'] = SampleLevel();
    ASSERT_EQ(mkdir("BBS", 0777), 0);
    // Records are 1567 bytes and count from 0, so the valid numbers are 0 to 4 and the file is
    // 7835 bytes long.
    original_ = PatternBytes(5 * kUserRecordSize, 3);
    EXPECT_TRUE(doortest::WriteBytes("BBS/USERS.DAT", original_));
    // The open mode is kept outside the fixture and an upgrade can change it, so it is set here
    // and again in TearDown to keep one test from passing it on to the next.
    SetRecordOpenMode(0x02);
  }
  void TearDown() override {
    SetRecordOpenMode(0x02);
    doortest::ScratchDirTest::TearDown();
  }

  // The record's part of a redemption, as the run takes it: held, changed
  // to level K dated today, written and released.
  void Upgrade(int32_t number, bool shareLoaded) {
    HeldUserRecord held;
    HoldUserRecord(config_, number, shareLoaded, held);
    WriteHeldRecord(held, UpgradedRecord(*LevelOfLetter(config_, 'K'), held.user));
    ReleaseUserRecord(held);
  }

  RenegadeConfig config_;
  // USERS.DAT as SetUp wrote it, for tests that expect it unchanged or put it back.
  std::string original_;
};

TEST_F(UpgradeFile, RewritesOnlyTheCallersRecord) {
  ScopedClock clock({2024, 1, 15, 1});
  for (int32_t number : {3, 0}) {
    const std::string before = doortest::ReadBytes("BBS/USERS.DAT");
    Upgrade(number, false);
    const std::string after = doortest::ReadBytes("BBS/USERS.DAT");
    ASSERT_EQ(after.size(), before.size());
    const size_t start = static_cast<size_t>(number) * kUserRecordSize;  // record 3 at 4701
    std::set<size_t> changed;
    for (size_t at = 0; at < after.size(); ++at) {
      if (after[at] != before[at]) changed.insert(at);
    }
    ASSERT_FALSE(changed.empty());
    EXPECT_GE(*changed.begin(), start + 352) << "record " << number;
    EXPECT_LE(*changed.rbegin(), start + 1563) << "record " << number;
    EXPECT_EQ(after[start + 451], '\x51');
    EXPECT_EQ(after[start + 452], '\x52');
    EXPECT_EQ(after.substr(start + 1559, 4), std::string("\x80\x02\xcc\x65", 4));  // 1707868800
    EXPECT_EQ(after.substr(start + 373, 2), before.substr(start + 373, 2));
  }
}

TEST_F(UpgradeFile, WithShareTheRecordFileOpensDenyNoneAndStaysSo) {
  ScopedClock clock({2024, 1, 15, 1});
  ObservingFiles files;
  platform::ScopedFileService scoped(files);
  SetRecordOpenMode(0x30);  // as the drop file reader leaves it
  Upgrade(1, true);
  ASSERT_EQ(files.openModes.size(), 1u);
  EXPECT_EQ(files.openModes[0], 0x42);
  EXPECT_EQ(RecordOpenMode(), 0x42);
}

TEST_F(UpgradeFile, WithoutShareTheModeInForceIsUsedAndKept) {
  ScopedClock clock({2024, 1, 15, 1});
  ObservingFiles files;
  platform::ScopedFileService scoped(files);
  Upgrade(1, false);
  ASSERT_EQ(files.openModes.size(), 1u);
  EXPECT_EQ(files.openModes[0], 0x02);
  EXPECT_EQ(RecordOpenMode(), 0x02);
}

TEST_F(UpgradeFile, RecordIsLockedFromTheReadToTheWrite) {
  ScopedClock clock({2024, 1, 15, 1});
  ObservingFiles files;
  platform::ScopedFileService scoped(files);
  Upgrade(3, false);
  ASSERT_EQ(files.lockedRanges.size(), 1u);
  EXPECT_EQ(files.lockedRanges[0].first, 4701u);
  EXPECT_EQ(files.lockedRanges[0].second, kUserRecordSize);
  // The lock comes before the read; nothing lets go of it before the write.
  int lock = -1, read = -1, write = -1, release = -1;
  const auto& log = files.log();
  for (int i = 0; i < static_cast<int>(log.size()); ++i) {
    const platform::FileOperation op = log[i].operation;
    if (op == platform::FileOperation::LockRange && lock < 0) lock = i;
    if (op == platform::FileOperation::Read && read < 0) read = i;
    if (op == platform::FileOperation::Write) write = i;
    if ((op == platform::FileOperation::UnlockRange || op == platform::FileOperation::Close) && release < 0) release = i;
  }
  EXPECT_GE(lock, 0);
  EXPECT_LT(lock, read);
  EXPECT_LT(read, write);
  EXPECT_GT(release, write);
}

// Several processes upgrade the same record at once, each adding 1 to both
// tallies many times; a change read before another process's write and
// written after it would lose that process's count.
TEST_F(UpgradeFile, ConcurrentUpgradesOfOneRecordLoseNoChange) {
  constexpr int kProcesses = 6;
  constexpr int kRounds = 60;
  std::string start = original_;
  PutLe(start, 2 * kUserRecordSize + 421, 0, 2);
  PutLe(start, 2 * kUserRecordSize + 1551, 0, 4);
  EXPECT_TRUE(doortest::WriteBytes("BBS/USERS.DAT", start));
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(30);  // a lock that is never let go ends the child instead of the test hanging
      ScopedClock clock({2024, 1, 15, 1});
      for (int r = 0; r < kRounds; ++r) Upgrade(2, false);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  const std::string after = doortest::ReadBytes("BBS/USERS.DAT");
  const auto le = [&](size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(after[at + i]);
    return v;
  };
  EXPECT_EQ(le(2 * kUserRecordSize + 421, 2), 1u * kProcesses * kRounds);
  EXPECT_EQ(le(2 * kUserRecordSize + 1551, 4), 0x20u * kProcesses * kRounds);
  EXPECT_EQ(after.substr(0, 2 * kUserRecordSize), start.substr(0, 2 * kUserRecordSize));
  EXPECT_EQ(after.substr(3 * kUserRecordSize), start.substr(3 * kUserRecordSize));
}

TEST_F(UpgradeFile, FileErrorsStopTheProgramWithTheirNumber) {
  ScopedClock clock({2024, 1, 15, 1});
  // No complete record at the position: record 5 of a five-record file, a
  // negative number, a record cut short.
  EXPECT_EXIT(Upgrade(5, false), ::testing::ExitedWithCode(100), "");
  EXPECT_EXIT(Upgrade(-1, false), ::testing::ExitedWithCode(100), "");
  EXPECT_TRUE(doortest::WriteBytes("BBS/USERS.DAT", original_.substr(0, 5 * kUserRecordSize - 1)));
  EXPECT_EXIT(Upgrade(4, false), ::testing::ExitedWithCode(100), "");
  EXPECT_EQ(doortest::ReadBytes("BBS/USERS.DAT"), original_.substr(0, 5 * kUserRecordSize - 1));
  EXPECT_TRUE(doortest::WriteBytes("BBS/USERS.DAT", original_));

  // A write that fails, as on a full disk.
  {
    platform::FaultyFileService files;
    platform::ScopedFileService scoped(files);
    files.FailWhere(platform::FileOperation::Write, "USERS.DAT", platform::kDosWriteFault);
    EXPECT_EXIT(Upgrade(1, false), ::testing::ExitedWithCode(101), "");
  }
  EXPECT_EQ(doortest::ReadBytes("BBS/USERS.DAT"), original_);

  // A read-only user file, and none at all.
  EXPECT_TRUE(doortest::MakeReadOnly("BBS/USERS.DAT"));
  EXPECT_EXIT(Upgrade(1, false), ::testing::ExitedWithCode(5), "");
  config_.dataPath = "NOWHERE\\";
  EXPECT_EXIT(Upgrade(1, false), ::testing::ExitedWithCode(3), "");
  config_.dataPath = "";
  EXPECT_EXIT(Upgrade(1, false), ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(doortest::ReadBytes("BBS/USERS.DAT"), original_);
}

}  // namespace

namespace {

// A paid upgrade stopped by a file error: the ID is spent exactly when the
// record holds the upgrade, whichever call failed. A stop that cannot know
// whether the record holds it (the record's write or commit failed) leaves
// the journal and the backup for a later start, which reads the record.
TEST_F(UpgradeFile, APaidUpgradeStoppedOnTheWaySpendsTheIdOnlyWithTheUpgrade) {
  const struct {
    const char* what;
    platform::FileOperation operation;
    const char* file;
    bool upgraded;   // the record holds the upgrade after the stop
    bool leftOver;   // the journal and the backup stay for a later start
    int code = 101;  // the run's end: the file error, or 91 when it went on
  } cases[] = {
      // The stop cannot mark its own decision either: the journal waits.
      {"the journal's stage cannot be changed", platform::FileOperation::Seek, "ACTIVE10.JNL", false, true},
      // A write that fails before its first byte leaves the record as read.
      {"the record's write fails", platform::FileOperation::Write, "USERS.DAT", false, false},
      {"the record's commit fails after its write", platform::FileOperation::Commit, "USERS.DAT", true, true},
      // Once the record holds the upgrade the run goes on: the cleaning up
      // waits for the next start.
      {"the backup cannot be deleted once the record is on disk", platform::FileOperation::DeleteOwn,
       "ACTIVE10.BAK", true, true, 91},
  };
  setenv("DOOR_CONSOLE", "none", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(doortest::WriteBytes("BBS/USERS.DAT", original_));
    EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "A\r\nB\r\n"));
    EXPECT_EXIT(
        {
          platform::FaultyFileService files;
          platform::ScopedFileService scoped(files);
          files.FailWhere(c.operation, c.file, platform::kDosWriteFault);
          HeldUserRecord held;
          HoldUserRecord(config_, 2, false, held);
          Redeemer redeemer;
          redeemer.callerName = "A CALLER";
          redeemer.userRecord = 2;
          redeemer.usersFile = held.fileName;
          redeemer.before = held.user;
          redeemer.after = UpgradedRecord(*LevelOfLetter(config_, 'K'), held.user);
          ListLookup look;
          LookUpActiveId(ListKind::Ten, SubscriptionId("A"), look);
          if (!TakeActiveId(look, &redeemer)) _exit(90);
          WriteUpgradeAndSettle(held, redeemer.after);
          _exit(91);
        },
        ::testing::ExitedWithCode(c.code), "");
    const bool upgraded = doortest::ReadBytes("BBS/USERS.DAT") != original_;
    EXPECT_EQ(upgraded, c.upgraded);
    EXPECT_EQ(doortest::PathExists("ACTIVE10.JNL"), c.leftOver);
    // A later start settles what was left by the record.
    RecoverIdLists();
    EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), c.upgraded ? "B\r\n" : "A\r\nB\r\n");
    EXPECT_FALSE(doortest::PathExists("ACTIVE10.BAK"));
    EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
    EXPECT_EQ(doortest::ReadBytes("BBS/USERS.DAT") != original_, c.upgraded);
  }
}

}  // namespace
