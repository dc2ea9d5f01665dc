// Runs of the built door on a test BBS in a scratch directory, with what a
// run's files must hold afterwards: the lists, the log line by line, and
// USERS.DAT byte for byte, the caller's upgraded fields apart.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/little_endian.h"
#include "app/door_entry.h"
#include "tests/support/bbs_files.h"
#include "tests/support/door_process.h"
#include "tests/support/scratch_dir.h"

namespace e2e {

using namespace doortest;

inline const std::string kEsc = "\x1b";
inline const std::string kContinueQuestion = "Do you wish to continue the process? [Yes]: ";
inline const std::string kEditQuestion = "Do you wish to edit the configuration? [Yes]: ";
inline const std::string kIdPrompt = "Please enter your 7-digit Subscription ID: ";
inline const std::string kNotConfigured = "This door is not configured yet. Please tell the sysop.";
inline const std::string kClosingLines =
    "\r\nMORVEN Version 1.2\r\n" + std::string(kNoticeLine) + "\r\n";
inline const std::string kLogHeader =
    "User Name                       ID#      Results  $$$\r\n" + std::string(53, '-') + "\r\n";

// count backspaces, count blanks, count backspaces: typed text erased.
inline std::string Erased(size_t count) {
  return std::string(count, '\b') + std::string(count, ' ') + std::string(count, '\b');
}

// A log entry line with its line end.
inline std::string LogLine(std::string name, std::string id, std::string_view result) {
  name.resize(32, ' ');
  id.resize(9, ' ');
  return name + id + std::string(result) + "\r\n";
}

// Empty when every part occurs in the text, each after the one before;
// otherwise which one was not found.
inline std::string MissingInOrder(const std::string& text, std::initializer_list<std::string> parts) {
  size_t at = 0;
  int index = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    if (found == std::string::npos) return "part " + std::to_string(index) + " not found in order: " + part;
    at = found + part.size();
    ++index;
  }
  return "";
}

// What an upgrade to a level of the test RENEGADE.DAT puts into the fields
// of a test user (see TestRenegadeConfig and TestUser).
struct Upgrade {
  char letter;
  uint8_t firstGrade;
  uint8_t secondGrade;
  uint8_t expiryGrade;
  const char* tag;
  uint16_t wordTally;
  uint32_t longTally;
  int expiryDays;
  uint8_t letterFlags[4];
  uint8_t numberFlags[3];
};

// Level B keeps the user's flags and adds its own: letter B (bit 2 of the
// first byte) and number flag 1. The tallies wrap: 65530 + 101 and
// 4294967000 + 100001.
inline constexpr Upgrade kLevelB = {
    'B', 21, 41, 61, "TAGB", 95, 99705, 31, {0xA5, 0x5A, 0x0F, 0xF0}, {0x83, 0x42, 0x24}};
// Level C replaces them: of the letters @ to Z only C (bit 3) is left, and
// codes 91-95 keep the user's bits; of the number flags only 2, with the
// user's flags 10-19 kept.
inline constexpr Upgrade kLevelC = {
    'C', 22, 42, 62, "TAGC", 96, 99706, 32, {0x08, 0x00, 0x00, 0xF0}, {0x04, 0x40, 0x04}};
// Level D keeps and adds: letter D (bit 4) and number flag 3.
inline constexpr Upgrade kLevelD = {
    'D', 23, 43, 63, "TAGD", 97, 99707, 33, {0xB1, 0x5A, 0x0F, 0xF0}, {0x89, 0x42, 0x24}};

// Seconds since 1970 of 00:00 on the local date `days` after today, as the
// BBS stores expiry dates (the local date counted as if it were UTC).
inline uint32_t ExpiryAfter(int days) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  tm date{};
  date.tm_year = local.tm_year;
  date.tm_mon = local.tm_mon;
  date.tm_mday = local.tm_mday + days;
  return static_cast<uint32_t>(timegm(&date));
}

// The first difference between two USERS.DAT images, or empty.
inline std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  const size_t length = std::min(got.size(), want.size());
  for (size_t i = 0; i < length; ++i) {
    if (got[i] != want[i]) {
      return "record " + std::to_string(i / kUserRecordSize) + " byte " + std::to_string(i % kUserRecordSize) +
             ": " + std::to_string(static_cast<uint8_t>(got[i])) + " instead of " +
             std::to_string(static_cast<uint8_t>(want[i]));
    }
  }
  return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
}

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bbs.Made()); }

  // The door's start as the BBS makes it: in the door directory, the
  // DOOR.SYS directory as argument, drive C where the BBS is.
  DoorLaunch Launch(std::vector<std::string> arguments = {TestBbs::kDoorArgument},
                    std::vector<std::string> settings = {}) const {
    DoorLaunch launch{MORVEN_BINARY, bbs.DoorDir(), std::move(arguments), {"DOS_DRIVE_C=" + bbs.DriveC()}};
    launch.environment.insert(launch.environment.end(), settings.begin(), settings.end());
    return launch;
  }

  std::string DoorFile(std::string_view name) const { return ReadBytes(bbs.DoorFile(name)); }

  // Answers the continue question with Enter and types the ID.
  static void ContinueAndEnter(DoorOnLink& door, const std::string& id) {
    ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received();
    ASSERT_TRUE(door.Send("\r"));
    ASSERT_TRUE(door.WaitFor(kIdPrompt)) << door.Received();
    ASSERT_TRUE(door.Send(id + "\r"));
  }

  // What the caller of a run was shown at its end.
  enum class Shown { Valid10, Valid25, Invalid, Problem, Busy, Nothing };

  struct CallEnd {
    int end = -1;
    Shown shown = Shown::Nothing;
    std::string received;
    std::string errors;
  };

  // A run in which the caller answers the continue question and types the
  // ID, to its end.
  static CallEnd RunRedemption(const DoorLaunch& launch, const std::string& id) {
    CallEnd run;
    DoorOnLink door;
    EXPECT_TRUE(door.Start(launch));
    if (door.WaitFor(kContinueQuestion) && door.Send("\r") && door.WaitFor(kIdPrompt)) door.Send(id + "\r");
    run.end = door.Finish();
    run.received = door.Received();
    run.errors = door.Errors();
    const size_t prompt = run.received.find(kIdPrompt);
    auto after = [&](const std::string& text) {
      return prompt != std::string::npos && run.received.find(text, prompt) != std::string::npos;
    };
    run.shown = after(ScreenFileText("VALID10", true))   ? Shown::Valid10
                : after(ScreenFileText("VALID25", true)) ? Shown::Valid25
                : after(ScreenFileText("INVALID", true)) ? Shown::Invalid
                : after(kProblemLine)                    ? Shown::Problem
                : after(kBusyLine)                       ? Shown::Busy
                                                         : Shown::Nothing;
    return run;
  }

  static const char* ShownName(Shown shown) {
    switch (shown) {
      case Shown::Valid10: return "VALID10";
      case Shown::Valid25: return "VALID25";
      case Shown::Invalid: return "INVALID";
      case Shown::Problem: return "the problem line";
      case Shown::Busy: return "the busy line";
      case Shown::Nothing: break;
    }
    return "nothing";
  }

  // A run in which the caller types the ID and is granted level 10: the door
  // ends normally and shows VALID10 whole. expiryFrom is taken before the
  // start, as the earliest expiry the upgrade may give.
  void RunGrantedLevelTen(const std::string& id, uint32_t& expiryFrom) {
    expiryFrom = ExpiryAfter(0);
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ContinueAndEnter(door, id);
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_NE(door.Received().find(ScreenFileText("VALID10", true)), std::string::npos) << door.Received();
  }

  // USERS.DAT is as written, but for the records given with their upgrade.
  void ExpectUsers(const std::vector<std::pair<int, const Upgrade*>>& upgraded,
                   uint32_t expiryFrom, uint32_t expiryTo) const {
    const std::string got = ReadBytes(bbs.UsersDat());
    std::string want = bbs.UsersBytes();
    for (const auto& [record, upgrade] : upgraded) {
      UserRecord user = bbs.Users().at(static_cast<size_t>(record));
      user.firstGrade = upgrade->firstGrade;
      user.secondGrade = upgrade->secondGrade;
      user.expiryGrade = upgrade->expiryGrade;
      StoreLittleEndian(user.wordTally, upgrade->wordTally);
      StoreLittleEndian(user.longTally, upgrade->longTally);
      std::memcpy(user.letterFlags.bytes, upgrade->letterFlags, 4);
      std::memcpy(user.numberFlags.bytes, upgrade->numberFlags, 3);
      const size_t start = static_cast<size_t>(record) * kUserRecordSize;
      if (got.size() < start + kUserRecordSize) break;
      UserRecord stored;
      std::memcpy(&stored, got.data() + start, sizeof stored);
      // The tag's characters count; what lies past its length does not.
      EXPECT_EQ(stored.tag.Text(), upgrade->tag) << "record " << record;
      user.tag = stored.tag;
      // The expiry date is counted from the day of the run.
      const uint32_t expiry = LittleEndianValue(stored.expiryDate);
      EXPECT_TRUE(expiry == expiryFrom + 86400u * static_cast<uint32_t>(upgrade->expiryDays) ||
                  expiry == expiryTo + 86400u * static_cast<uint32_t>(upgrade->expiryDays))
          << "record " << record << " expiry " << expiry;
      user.expiryDate = stored.expiryDate;
      want.replace(start, kUserRecordSize, RecordBytes(user));
    }
    EXPECT_EQ(FirstDifference(got, want), "");
  }

  void ExpectUsersUnchanged() const { EXPECT_EQ(FirstDifference(ReadBytes(bbs.UsersDat()), bbs.UsersBytes()), ""); }

  // The lists are as the BBS started with, and no backup is left.
  void ExpectListsUnchanged() const {
    EXPECT_EQ(DoorFile("ACTIVE10.DAT"), kActive10);
    EXPECT_EQ(DoorFile("ACTIVE25.DAT"), kActive25);
    EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));
    EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE25.BAK")));
  }

  TestBbs bbs;
};

}  // namespace e2e
