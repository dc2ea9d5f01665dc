// The configuration: a sysop who edits every option through the caller's
// link, who is offered the editor, a path shortened in MORVEN.DAT, and a
// door that is not set up yet.
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

const std::string kSelect = "Select [A-D, Q/Quit]: ";

// A picker row as the caller receives it.
std::string PickerRow(char left) {
  std::string entry = std::string(1, left) + ". " + LevelDescription(left);
  entry.resize(30, ' ');
  const char right = static_cast<char>(left + 1);
  return entry + right + ". " + LevelDescription(right) + "\r\n";
}

TEST_F(DoorTest, ASysopEditsEveryOptionAndTheRunGoesOnWithTheNewLevels) {
  DropFile sysop;
  sysop.securityLevel = 255;
  ASSERT_TRUE(bbs.WriteAll(sysop));
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  const struct Step {
    std::string waitFor;
    std::string keys;
  } steps[] = {
      {kEditQuestion, "\r"},
      {kSelect, "A"},
      {"Path to RENEGADE.DAT: ", "c:\\rg\r"},
      {"A. Path to RENEGADE.DAT : C:\\RG\\\r\n", ""},
      {kSelect, "B"},
      {"Select Level: ", "d"},
      {"B. $10 Upgrade Level    : D - " + LevelDescription('D') + "\r\n", ""},
      {kSelect, "C"},
      {"Select Level: ", "e"},
      // Level E has an empty description.
      {"C. $25 Upgrade Level    : E - \r\n", ""},
      {kSelect, "D"},
      {"Sysop Security Level: ", "150\r"},
      {"D. Sysop Security Level : 150\r\n\r\n", ""},
      {kSelect, "Q"},
      {kContinueQuestion, "\r"},
      {kIdPrompt, "1000001\r"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(door.WaitFor(step.waitFor)) << step.waitFor << "\n" << door.ReceivedSinceLastWait();
    ASSERT_TRUE(door.Send(step.keys));
  }
  EXPECT_EQ(door.Finish(), 0);
  const std::string& got = door.Received();
  EXPECT_EQ(MissingInOrder(got, {kEsc + "[2J" + kEsc + "[1;33;40mRenegade ZUNA v1.2 Configuration\r\n\r\n" + kEsc +
                                     "[0;36;40mA. Path to RENEGADE.DAT : C:\\RG\\\r\n",
                                 kEsc + "[1;34;40m" + kSelect + "A\r\n\r\nPath to RENEGADE.DAT: ",
                                 kEsc + "[2J" + kEsc + "[1;33;40mSelect Validation Level\r\n\r\n" + kEsc +
                                     "[0;36;40m" + PickerRow('A'),
                                 PickerRow('M'), PickerRow('Y') + "\r\n" + kEsc + "[1;34;40mSelect Level: D\r\n",
                                 ScreenFileText("VALID10", true), kClosingLines}),
            "")
      << got;
  // The title, five drawings of the options and two of the picker.
  EXPECT_EQ(CountOf(got, kEsc + "[2J"), 8u);
  EXPECT_EQ(DoorFile("MORVEN.DAT"), RecordBytes(TestDoorConfig("C:\\RG\\", 'D', 'E', 150)));
  // The ID is granted the level just chosen.
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000001", "VALID    $10"));
  ExpectUsers({{1, &kLevelD}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DoorTest, TheEditorIsOfferedFromTheSysopLevelUp) {
  struct Case {
    int16_t sysopLevel;
    int securityLevel;
    bool offered;
  };
  // A sysop level of 0, never set, offers the editor to no caller on the
  // link, whatever the caller's level.
  const Case cases[] = {{200, 200, true}, {200, 199, false}, {0, 0, false},
                        {0, 255, false},  {-5, -5, true},    {-5, -6, false}};
  for (const Case& c : cases) {
    DropFile caller;
    caller.securityLevel = c.securityLevel;
    ASSERT_TRUE(bbs.WriteAll(caller));
    ASSERT_TRUE(bbs.WriteDoorConfig(TestDoorConfig("C:\\RG\\", 'B', 'C', c.sysopLevel)));
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    if (c.offered) {
      ASSERT_TRUE(door.WaitFor(kEditQuestion)) << c.securityLevel;
      ASSERT_TRUE(door.Send("n"));
    }
    ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << c.securityLevel;
    ASSERT_TRUE(door.Send("n"));
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(door.Received().find(kEditQuestion) != std::string::npos, c.offered)
        << c.sysopLevel << " " << c.securityLevel;
    EXPECT_EQ(door.Received().find("Renegade ZUNA v1.2 Configuration"), std::string::npos);
  }
}

TEST_F(DoorTest, AShorterPathLeavesTheTailOfTheLongerOneInMorvenDat) {
  DropFile sysop;
  sysop.securityLevel = 255;
  ASSERT_TRUE(bbs.WriteAll(sysop));
  // RENEGADE.DAT is found at the long path first, and at the short one after.
  ASSERT_TRUE(MakeDirectories(bbs.DriveC() + "/RG/RENEGADE"));
  ASSERT_TRUE(WriteBytes(bbs.DriveC() + "/RG/RENEGADE/RENEGADE.DAT", ReadBytes(bbs.RenegadeDat())));
  ASSERT_TRUE(bbs.WriteDoorConfig(TestDoorConfig("C:\\RG\\RENEGADE\\", 'B', 'C', 200)));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ASSERT_TRUE(door.WaitFor(kEditQuestion)) << door.Received();
  ASSERT_TRUE(door.Send("\r"));
  ASSERT_TRUE(door.WaitFor(kSelect)) << door.Received();
  ASSERT_TRUE(door.Send("A"));
  ASSERT_TRUE(door.WaitFor("Path to RENEGADE.DAT: ")) << door.Received();
  ASSERT_TRUE(door.Send("c:\\rg\rQ"));
  ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received();
  ASSERT_TRUE(door.Send("n"));
  EXPECT_EQ(door.Finish(), 0);
  // The length byte and the first six characters are the new path; the
  // rest of the 40 are what the old one had there.
  const std::string path = "\x06" "C:\\RG\\RENEGADE\\" + std::string(25, '\0');
  EXPECT_EQ(DoorFile("MORVEN.DAT"), path + "BC" + "\xc8" + std::string(1, '\0'));
}

TEST_F(DoorTest, ARemoteCallerOfADoorWithoutMorvenDatIsToldToAskTheSysop) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_EQ(remove(bbs.DoorFile("MORVEN.DAT").c_str()), 0);
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "1000009\r\n"));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  EXPECT_EQ(door.Finish(), 0);
  const std::string& got = door.Received();
  EXPECT_EQ(MissingInOrder(got, {kEsc + "[1;31;40m" + kNotConfigured + "\r\n" + kEsc + "[0;36;40m" + kClosingLines}),
            "")
      << got;
  // Nothing of the editor reaches the caller, and nothing is written.
  EXPECT_EQ(got.find("Configuration"), std::string::npos);
  EXPECT_EQ(got.find(ScreenMarker("TITLE", true)), std::string::npos);
  EXPECT_FALSE(PathExists(bbs.DoorFile("MORVEN.DAT")));
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT")));
  EXPECT_EQ(DoorFile("ZUNA10.TXT"), "1000009\r\n");
  ExpectListsUnchanged();
  ExpectUsersUnchanged();
}

TEST_F(DoorTest, ALevelLetterNotSetSpendsNoIdAndLogsNothing) {
  const struct {
    char level10;
    char level25;
  } cases[] = {{0, 'C'}, {'B', 0}, {'b', 'C'}, {'B', '['}};
  for (const auto& c : cases) {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    ASSERT_TRUE(bbs.WriteDoorConfig(TestDoorConfig("C:\\RG\\", c.level10, c.level25, 200)));
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ContinueAndEnter(door, "1000001");
    EXPECT_EQ(door.Finish(), 0);
    const std::string& got = door.Received();
    // The message takes the place of the checking text.
    EXPECT_EQ(MissingInOrder(got, {"Checking Subscription ID..." + Erased(27) + kEsc + "[1;31;40m" + kNotConfigured +
                                       "\r\n",
                                   kClosingLines}),
              "")
        << int{c.level10} << " " << int{c.level25} << "\n" << got;
    EXPECT_EQ(got.find(ScreenMarker("VALID10", true)), std::string::npos);
    EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT")));
    ExpectListsUnchanged();
    ExpectUsersUnchanged();
  }
}

}  // namespace
}  // namespace e2e
