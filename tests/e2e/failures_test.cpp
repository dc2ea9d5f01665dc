// Ways out of a run other than a redeemed ID: a caller who declines, files
// that are missing or damaged, a caller who hangs up, and the start-up
// errors. Every one ends with exit code 0.
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

TEST_F(DoorTest, ACallerWhoDeclinesGetsTheClosingLinesAndNothingChanges) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "1000009\r\n"));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ASSERT_TRUE(door.WaitFor(kContinueQuestion));
  ASSERT_TRUE(door.Send("x7n"));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(door.ReceivedSinceLastWait(), kEsc + "[1;36;40mNo\r\n" + kEsc + "[0;36;40m" + kClosingLines);
  // The delivered list waits for a run that goes on.
  EXPECT_EQ(DoorFile("ZUNA10.TXT"), "1000009\r\n");
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT")));
  ExpectListsUnchanged();
  ExpectUsersUnchanged();
}

TEST_F(DoorTest, AUserRecordThatCannotBeUpgradedSpendsNoId) {
  enum class Damage { None, ReadOnly, Missing };
  const struct {
    const char* what;
    int record;
    std::string extra;
    Damage damage;
  } cases[] = {
      // No whole number of records: a user file of another layout.
      {"ten bytes too many", 1, std::string(10, '\0'), Damage::None},
      {"no record for the caller", 8, "", Damage::None},
      {"a read-only user file", 1, "", Damage::ReadOnly},
      {"no user file", 1, "", Damage::Missing},
  };
  for (const auto& c : cases) {
    DropFile caller;
    caller.userRecord = c.record;
    ASSERT_TRUE(bbs.WriteAll(caller));
    const std::string users = c.damage == Damage::Missing ? "<missing>" : bbs.UsersBytes() + c.extra;
    if (c.damage == Damage::Missing) {
      ASSERT_EQ(remove(bbs.UsersDat().c_str()), 0);
    } else {
      ASSERT_TRUE(WriteBytes(bbs.UsersDat(), users));
    }
    if (c.damage == Damage::ReadOnly) {
      ASSERT_TRUE(MakeReadOnly(bbs.UsersDat()));
    }
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ContinueAndEnter(door, "1000001");
    EXPECT_EQ(door.Finish(), 0) << c.what;
    // The failure is reported to the sysop, not passed over.
    EXPECT_NE(door.Errors().find("USERS.DAT"), std::string::npos) << c.what << ": " << door.Errors();
    EXPECT_NE(door.Received().find(kClosingLines), std::string::npos) << c.what;
    EXPECT_EQ(door.Received().find(ScreenMarker("VALID10", true)), std::string::npos) << c.what;
    EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT"))) << c.what;
    EXPECT_EQ(ReadBytes(bbs.UsersDat()), users) << c.what;
    ExpectListsUnchanged();
    if (c.damage == Damage::ReadOnly) {
      ASSERT_EQ(remove(bbs.UsersDat().c_str()), 0);
    }
  }
}

TEST_F(DoorTest, AMissingRenegadeDatIsReportedOnTheLocalSideOnly) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_EQ(remove(bbs.RenegadeDat().c_str()), 0);
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  EXPECT_EQ(door.Finish(), 0);
  // Without a terminal the sysop reads it on standard error, with the
  // Linux path that MORVEN.DAT's Renegade directory came to.
  EXPECT_EQ(door.Errors(), "\nError Reading RENEGADE.DAT.\nPath tried: " + bbs.RenegadeDat() + "\n");
  EXPECT_EQ(door.Received().find("RENEGADE.DAT"), std::string::npos);
  EXPECT_EQ(door.Received().find(ScreenMarker("TITLE", true)), std::string::npos);
  EXPECT_NE(door.Received().find(kClosingLines), std::string::npos);
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT")));
  ExpectListsUnchanged();
}

TEST_F(DoorTest, AShortRecordFileStopsTheRunWithItsReportAndCodeZero) {
  const struct {
    const char* what;
    bool morvenDat;  // else RENEGADE.DAT
    size_t keep;     // bytes left of it
  } cases[] = {
      {"MORVEN.DAT of 10 bytes", true, 10},
      {"RENEGADE.DAT one byte short", false, kRenegadeConfigSize - 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    const std::string name = c.morvenDat ? bbs.DoorFile("MORVEN.DAT") : bbs.RenegadeDat();
    ASSERT_TRUE(WriteBytes(name, ReadBytes(name).substr(0, c.keep)));
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    EXPECT_EQ(door.Finish(), 0) << c.what;
    // A read past the end is error 100; the report names the file.
    const std::string& errors = door.Errors();
    EXPECT_NE(errors.find("File error 100 at "), std::string::npos) << c.what << ": " << errors;
    EXPECT_NE(errors.find(c.morvenDat ? "MORVEN.DAT" : "RENEGADE.DAT"), std::string::npos) << c.what;
    EXPECT_EQ(door.Received().find("File error"), std::string::npos) << c.what;
    EXPECT_NE(door.Received().find(kClosingLines), std::string::npos) << c.what;
    EXPECT_EQ(door.Received().find(kContinueQuestion), std::string::npos) << c.what;
    EXPECT_EQ(ReadBytes(name).size(), c.keep) << c.what;
    ExpectListsUnchanged();
  }
}

TEST_F(DoorTest, ALeftoverBackupStopsAConsumeOfItsListOnly) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.BAK"), "1000001\r\n"));
  {
    // The ID stands in ACTIVE10.DAT: the rename to the backup name fails
    // before anything is removed, logged or upgraded.
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ContinueAndEnter(door, "1000001");
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_NE(door.Errors().find("ACTIVE10.DAT"), std::string::npos) << door.Errors();
    EXPECT_EQ(door.Received().find(ScreenMarker("VALID10", true)), std::string::npos);
    EXPECT_EQ(DoorFile("ACTIVE10.DAT"), kActive10);
    EXPECT_EQ(DoorFile("ACTIVE10.BAK"), "1000001\r\n");
    const std::string log = DoorFile("ZUNA_LOG.TXT");
    EXPECT_TRUE(log == "<missing>" || log == kLogHeader) << log;
    ExpectUsersUnchanged();
  }
  // An ID of the $25 list is not held up by the $10 list's backup.
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ContinueAndEnter(door, "2500001");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.Received().find(ScreenFileText("VALID25", true)), std::string::npos);
  EXPECT_EQ(DoorFile("ACTIVE25.DAT"), "2500002\r\nABC1234\r\n2222222\r\n");
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "2500001", "VALID    $25"));
  ExpectUsers({{1, &kLevelC}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DoorTest, AMissingDisplayFileShowsNothingAndTheRunGoesOn) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  // TITLE falls back to its plain file; VALID10 has none at all.
  for (const char* name : {"TITLE.ANS", "VALID10.ANS", "VALID10.ASC"}) {
    ASSERT_EQ(remove(bbs.DoorFile(name).c_str()), 0) << name;
  }
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ContinueAndEnter(door, "1000002");
  EXPECT_EQ(door.Finish(), 0);
  const std::string& got = door.Received();
  EXPECT_EQ(MissingInOrder(got, {ScreenFileText("TITLE", false), kContinueQuestion,
                                 "Checking Subscription ID..." + Erased(27) + kEsc + "[0;36;40m" + kClosingLines}),
            "")
      << got;
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000002", "VALID    $10"));
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DoorTest, ACallerWhoHangsUpAtAPromptEndsTheDoorWithNothingSpent) {
  const struct {
    const char* prompt;
    std::string typed;  // before the line goes dead
  } cases[] = {
      {"the continue question", ""},
      {"the ID field", "100000"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ASSERT_TRUE(door.WaitFor(kContinueQuestion));
    if (!c.typed.empty()) {
      ASSERT_TRUE(door.Send("\r"));
      ASSERT_TRUE(door.WaitFor(kIdPrompt));
      ASSERT_TRUE(door.Send(c.typed));
      ASSERT_TRUE(door.WaitFor(c.typed)) << c.prompt;
    }
    door.HangUp();
    EXPECT_EQ(door.Finish(), 0) << c.prompt;
    EXPECT_NE(door.Errors().find("* Lost Carrier!"), std::string::npos) << c.prompt << ": " << door.Errors();
    EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT"))) << c.prompt;
    ExpectListsUnchanged();
    ExpectUsersUnchanged();
  }
}

TEST_F(DoorTest, StartUpErrorsAreWrittenLocallyAndEndWithCodeZero) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> settings;
    bool dropFile;
    std::string message;
  } cases[] = {
      {"no argument", {}, {}, true, "Syntax: MORVEN.EXE <Path and to DOOR.SYS>"},
      {"two arguments", {"C:\\DOORS\\MORVEN", "C:\\DOORS"}, {}, true, "Syntax: MORVEN.EXE <Path and to DOOR.SYS>"},
      {"no DOOR.SYS", {"C:\\DOORS\\MORVEN"}, {}, false, "ERROR: Drop file not found."},
      // The argument is a directory, even when it names the file itself.
      {"the file as argument", {"C:\\DOORS\\MORVEN\\DOOR.SYS"}, {}, true, "ERROR: Drop file not found."},
      {"no FOSSIL driver", {"C:\\DOORS\\MORVEN"}, {"FOSSIL_COM1=none"}, true,
       "ERROR: Unable to initialize fossil driver."},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    if (!c.dropFile) {
      ASSERT_EQ(remove(bbs.DoorFile("DOOR.SYS").c_str()), 0);
    }
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch(c.arguments, c.settings)));
    EXPECT_EQ(door.Finish(), 0) << c.what;
    EXPECT_EQ(CountOf(door.Errors(), c.message + "\n"), 1u) << c.what << ": " << door.Errors();
    // The caller's link carries nothing, not even the closing lines.
    EXPECT_EQ(door.Received(), "") << c.what;
    EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT"))) << c.what;
    ExpectListsUnchanged();
  }
}

TEST_F(DoorTest, TheDropFileDirectoryMayEndInABackslash) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch({"C:\\DOORS\\MORVEN\\"})));
  ASSERT_TRUE(door.WaitFor(kContinueQuestion));
  ASSERT_TRUE(door.Send("n"));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.Received().find(ScreenFileText("TITLE", true)), std::string::npos);
}

}  // namespace
}  // namespace e2e
