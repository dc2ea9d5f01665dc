// A local caller at the sysop's terminal: the door draws its screen on a
// pseudo-terminal and the keys come from its keyboard, with no caller's
// link at all.
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

DropFile LocalCaller() {
  DropFile caller;
  caller.comPort = 0;
  caller.baudRate = 0;
  return caller;
}

TEST_F(DoorTest, ALocalCallerRedeemsAtTheSysopsTerminal) {
  ASSERT_TRUE(bbs.WriteAll(LocalCaller()));
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(Launch()));
  ASSERT_TRUE(door.WaitForScreen(ScreenMarker("TITLE", true))) << door.Screen().Dump();
  ASSERT_TRUE(door.WaitForScreen(kContinueQuestion.substr(0, kContinueQuestion.size() - 1)))
      << door.Screen().Dump();
  ASSERT_TRUE(door.Type("\r"));
  ASSERT_TRUE(door.WaitForScreen(kIdPrompt.substr(0, kIdPrompt.size() - 1))) << door.Screen().Dump();
  ASSERT_TRUE(door.Type("1000002\r"));
  EXPECT_EQ(door.Finish(), 0);

  const TerminalScreen& screen = door.Screen();
  EXPECT_NE(screen.RowOf(kContinueQuestion + "Yes"), 0) << screen.Dump();
  const int idRow = screen.RowOf(kIdPrompt + "1000002");
  ASSERT_NE(idRow, 0) << screen.Dump();
  // The typed ID stands in the blue field, white on blue.
  EXPECT_EQ(screen.Attribute(idRow, static_cast<int>(kIdPrompt.size()) + 1), 0x1F);
  EXPECT_NE(screen.RowOf(ScreenMarker("VALID10", true)), 0) << screen.Dump();
  EXPECT_NE(screen.RowOf("MORVEN Version 1.2"), 0) << screen.Dump();
  EXPECT_EQ(screen.RowOf("Checking Subscription ID..."), 0) << screen.Dump();

  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000002", "VALID    $10"));
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000001\r\n2222222\r\n");
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DoorTest, AFirstLocalRunWithoutMorvenDatOpensTheEditor) {
  ASSERT_TRUE(bbs.WriteAll(LocalCaller()));
  ASSERT_EQ(remove(bbs.DoorFile("MORVEN.DAT").c_str()), 0);
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(Launch()));
  const struct Step {
    std::string screenShows;
    std::string keys;
  } steps[] = {
      // Before RENEGADE.DAT is read: no path, no level descriptions; a
      // new configuration offers the editor from level 255 only.
      {"D. Sysop Security Level : 255", "A"},
      {"Path to RENEGADE.DAT:", "c:\\rg\r"},
      {"A. Path to RENEGADE.DAT : C:\\RG\\", "B"},
      {"Select Validation Level", "b"},
      {"B. $10 Upgrade Level    : B - " + LevelDescription('B'), "C"},
      {"Z. " + LevelDescription('Z'), "c"},
      {"C. $25 Upgrade Level    : C - " + LevelDescription('C'), "Q"},
      // The sysop level stayed 255: the caller, at level 50, is not
      // offered the editor again (the door would wait at that question).
      {kContinueQuestion.substr(0, kContinueQuestion.size() - 1), "\r"},
      {kIdPrompt.substr(0, kIdPrompt.size() - 1), "2500002\r"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(door.WaitForScreen(step.screenShows)) << step.screenShows << "\n" << door.Screen().Dump();
    ASSERT_TRUE(door.Type(step.keys));
  }
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.Screen().RowOf(ScreenMarker("VALID25", true)), 0) << door.Screen().Dump();
  EXPECT_EQ(DoorFile("MORVEN.DAT"), RecordBytes(TestDoorConfig("C:\\RG\\", 'B', 'C', 255)));
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "2500002", "VALID    $25"));
  EXPECT_EQ(DoorFile("ACTIVE25.DAT"), "2500001\r\nABC1234\r\n2222222\r\n");
  ExpectUsers({{1, &kLevelC}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DoorTest, ASysopLevelOfZeroStillOffersTheEditorAtTheLocalKeyboard) {
  ASSERT_TRUE(bbs.WriteAll(LocalCaller()));
  ASSERT_TRUE(bbs.WriteDoorConfig(TestDoorConfig("C:\\RG\\", 'B', 'C', 0)));
  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(Launch()));
  ASSERT_TRUE(door.WaitForScreen(kEditQuestion.substr(0, kEditQuestion.size() - 1))) << door.Screen().Dump();
  ASSERT_TRUE(door.Type("\r"));
  ASSERT_TRUE(door.WaitForScreen("Select [A-D, Q/Quit]:")) << door.Screen().Dump();
  ASSERT_TRUE(door.Type("D250\rQ"));
  ASSERT_TRUE(door.WaitForScreen(kContinueQuestion.substr(0, kContinueQuestion.size() - 1)))
      << door.Screen().Dump();
  ASSERT_TRUE(door.Type("n"));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(DoorFile("MORVEN.DAT"), RecordBytes(TestDoorConfig("C:\\RG\\", 'B', 'C', 250)));
}

TEST_F(DoorTest, ASysopWhoLeavesTheFirstEditorAtOnceHasRenegadeDatLookedForInTheDoorDirectory) {
  ASSERT_TRUE(bbs.WriteAll(LocalCaller()));
  ASSERT_EQ(remove(bbs.DoorFile("MORVEN.DAT").c_str()), 0);
  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(Launch()));
  ASSERT_TRUE(door.WaitForScreen("Select [A-D, Q/Quit]:")) << door.Screen().Dump();
  EXPECT_NE(door.Screen().RowOf("Renegade ZUNA v1.2 Configuration"), 0);
  ASSERT_TRUE(door.Type("Q"));
  EXPECT_EQ(door.Finish(), 0);
  // An empty path: RENEGADE.DAT is not in the door directory.
  EXPECT_NE(door.Screen().RowOf("Error Reading RENEGADE.DAT."), 0) << door.Screen().Dump();
  EXPECT_NE(door.Screen().RowOf("MORVEN Version 1.2"), 0) << door.Screen().Dump();
  // No path, no levels, and the sysop level of a new configuration.
  EXPECT_EQ(DoorFile("MORVEN.DAT"), std::string(43, '\0') + "\xff" + std::string(1, '\0'));
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT")));
  ExpectListsUnchanged();
}

}  // namespace
}  // namespace e2e
