// RENEGADE.DAT and USERS.DAT layouts: fixtures are built byte by byte at
// the file offsets, then read through the record types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "accounts/renegade_records.h"
#include "tests/support/scratch_dir.h"

namespace {

using RenegadeFile = doortest::ScratchDirTest;

// A RENEGADE.DAT image of zeros with one byte set.
void Put(std::string& image, size_t offset, uint8_t value) { image.at(offset) = static_cast<char>(value); }

// Puts a length byte and its characters at offset.
void PutText(std::string& image, size_t offset, const std::string& text) {
  Put(image, offset, static_cast<uint8_t>(text.size()));
  image.replace(offset + 1, text.size(), text);
}

TEST_F(RenegadeFile, LevelsSitAtTheirOffsetsInTheFile) {
  std::string image(kRenegadeConfigSize, '\0');
  // Level "Z": its first byte at 8406, its last (the tag's eighth character) at 8460.
  PutText(image, 8406, "Twenty-five chars exactly");  // 25 characters fill the field
  Put(image, 8406 + 26, 0xA1);                         // firstGrade follows at once
  Put(image, 8406 + 27, 0xA2);
  Put(image, 8406 + 35, 0x34);  // wordAddend 0x1234
  Put(image, 8406 + 36, 0x12);
  for (int i = 0; i < 4; ++i) Put(image, 8406 + 37 + i, static_cast<uint8_t>(0x11 * (i + 1)));  // 0x44332211
  Put(image, 8406 + 41, 0x6D);  // expiryDays 365
  Put(image, 8406 + 42, 0x01);
  Put(image, 8406 + 43, 0xA3);
  Put(image, 8406 + 44, 0x01);
  Put(image, 8406 + 45, 0x02);
  PutText(image, 8406 + 46, "ZZTAG-08");
  Put(image, 8460, 'Z');  // overwrite the tag's last character: the final byte of the table
  // Level "A" at 7031 and "B" at 7086, told apart by their grades.
  Put(image, 7031 + 26, 0x0A);
  Put(image, 7086 + 26, 0x0B);
  // Bytes after the table are the BBS's own and must not be mistaken for a level.
  for (size_t at = 8461; at < kRenegadeConfigSize; ++at) Put(image, at, 0xEE);
  EXPECT_TRUE(doortest::WriteBytes("RENEGADE.DAT", image));

  RenegadeConfig config;
  ASSERT_EQ(LoadRenegadeConfig("RENEGADE.DAT", config), 0);
  const ValidationLevel* z = LevelOfLetter(config, 'Z');
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->description.View(), "Twenty-five chars exactly");
  EXPECT_EQ(z->firstGrade, 0xA1);
  EXPECT_EQ(z->secondGrade, 0xA2);
  EXPECT_EQ(LittleEndianValue(z->wordAddend), 0x1234);
  EXPECT_EQ(LittleEndianValue(z->longAddend), 0x44332211u);
  EXPECT_EQ(LittleEndianValue(z->expiryDays), 365);
  EXPECT_EQ(z->expiryGrade, 0xA3);
  EXPECT_EQ(z->keepLetterFlags, 0x01);
  EXPECT_EQ(z->keepNumberFlags, 0x02);
  EXPECT_EQ(z->tag.View(), "ZZTAG-0Z");
  EXPECT_EQ(LevelOfLetter(config, 'A')->firstGrade, 0x0A);
  EXPECT_EQ(LevelOfLetter(config, 'B')->firstGrade, 0x0B);
  EXPECT_EQ(LevelOfLetter(config, 'Y')->firstGrade, 0x00);
}

TEST_F(RenegadeFile, OnlyTheFirstRecordOfALongerFileIsRead) {
  std::string image(kRenegadeConfigSize, '\0');
  PutText(image, 0, "C:\\RG\\");
  image += std::string(100, '\x55');
  EXPECT_TRUE(doortest::WriteBytes("RENEGADE.DAT", image));
  RenegadeConfig config;
  ASSERT_EQ(LoadRenegadeConfig("RENEGADE.DAT", config), 0);
  EXPECT_EQ(UserFileName(config), "C:\\RG\\USERS.DAT");
}

TEST_F(RenegadeFile, MissingFileIsTheCallersToHandle) {
  RenegadeConfig config;
  EXPECT_EQ(LoadRenegadeConfig("RENEGADE.DAT", config), 2);
}

TEST_F(RenegadeFile, ShortFileStopsWithReadFault) {
  EXPECT_TRUE(doortest::WriteBytes("RENEGADE.DAT", std::string(kRenegadeConfigSize - 1, '\0')));
  RenegadeConfig config;
  EXPECT_EXIT(LoadRenegadeConfig("RENEGADE.DAT", config), ::testing::ExitedWithCode(100), "");
}

TEST(RenegadeRecords, UserFileNameJoinsThePathWithoutASeparator) {
  struct Case {
    std::string dataPath;
    std::string expected;
  };
  const Case cases[] = {
      {"", "USERS.DAT"},
      {"C:\\BBS", "C:\\BBSUSERS.DAT"},
      {"C:\\RG\\DATA\\", "C:\\RG\\DATA\\USERS.DAT"},
  };
  for (const Case& c : cases) {
    RenegadeConfig config;
    std::memset(static_cast<void*>(&config), 'X', sizeof config);  // characters past the length must not count
    config.dataPath.length = static_cast<uint8_t>(c.dataPath.size());
    std::memcpy(config.dataPath.chars, c.dataPath.data(), c.dataPath.size());
    EXPECT_EQ(UserFileName(config), c.expected) << c.dataPath;
  }
}

TEST(RenegadeRecords, OnlyLettersAToZNameALevel) {
  RenegadeConfig config{};
  for (char letter : {'@', '[', 'a', 'k', 'z', '\0', '1', '5', ' '}) {
    EXPECT_EQ(LevelOfLetter(config, letter), nullptr) << int{letter};
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const ValidationLevel* level = LevelOfLetter(config, letter);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(level) - reinterpret_cast<const uint8_t*>(&config),
              7031 + 55 * (letter - 'A'));
  }
}

TEST(RenegadeRecords, LetterFlagBytes0200_0004GrantExactlyAAndZ) {
  const LetterFlagSet set{{0x02, 0x00, 0x00, 0x04}};
  std::string granted;
  for (int code = kFirstLetterFlag; code <= kLastLetterFlag; ++code) {
    if (HasLetterFlag(set, code)) granted += static_cast<char>(code);
  }
  EXPECT_EQ(granted, "AZ");
}

TEST(RenegadeRecords, FlagBitsFollowTheLayout) {
  struct LetterCase {
    char code;
    int byte;
    uint8_t mask;
  };
  const LetterCase letters[] = {{'@', 0, 0x01}, {'A', 0, 0x02}, {'G', 0, 0x80}, {'H', 1, 0x01},
                                {'P', 2, 0x01}, {'X', 3, 0x01}, {'Y', 3, 0x02}, {'Z', 3, 0x04},
                                {'[', 3, 0x08}, {'_', 3, 0x80}};
  for (const LetterCase& c : letters) {
    LetterFlagSet set{};
    SetLetterFlag(set, c.code, true);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(set.bytes[b], b == c.byte ? c.mask : 0) << c.code << " byte " << b;
    std::memset(set.bytes, 0xFF, sizeof set.bytes);
    SetLetterFlag(set, c.code, false);
    EXPECT_EQ(set.bytes[c.byte], static_cast<uint8_t>(~c.mask)) << c.code;
  }
  for (int n = 0; n <= kLastNumberFlag; ++n) {
    NumberFlagSet set{};
    SetNumberFlag(set, n, true);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(set.bytes[b], b == n / 8 ? 1 << (n % 8) : 0) << "flag " << n;
    EXPECT_TRUE(HasNumberFlag(set, n));
  }
}

}  // namespace
