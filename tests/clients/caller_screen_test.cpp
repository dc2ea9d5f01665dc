// The caller's screen through a real terminal emulator: the built door runs
// on the demo BBS for a remote caller on its standard input and output (the
// stdio link, as a Linux BBS hands a caller over), and every byte it sends
// goes into libvterm. The screens, the prompts with their blue field and
// the closing lines must stand in the expected cells in the expected colours.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "door_run.h"
#include "remote_demo_test.h"
#include "terminal_emulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/door_process.h"

namespace {

using doortest::ChildProcess;
using clients_test::DemoBbs;
using clients_test::TerminalEmulator;

constexpr int kLimitMs = 20000;

// The demo's screens: a box of 46 columns from column 18, its top on row 2.
constexpr int kBoxLeft = 18;
constexpr int kBoxRight = 63;

// A cell's expected character and colours.
struct ExpectedCell {
  int row;
  int column;
  uint32_t character;
  uint8_t attribute;
};

// A text's expected place and colours.
struct ExpectedText {
  int row;
  int column;
  const char* text;
  uint8_t attribute;
};

// Checks cells; the screen is shown once when one is wrong.
void ExpectCells(const TerminalEmulator& screen, const std::vector<ExpectedCell>& cells,
                 const char* when) {
  bool wrong = false;
  for (const ExpectedCell& c : cells) {
    const clients_test::EmulatedCell got = screen.Cell(c.row, c.column);
    EXPECT_EQ(got.character, c.character) << when << " at row " << c.row << ", column " << c.column;
    EXPECT_EQ(int(got.attribute), int(c.attribute))
        << when << " at row " << c.row << ", column " << c.column;
    wrong = wrong || got.character != c.character || got.attribute != c.attribute;
  }
  if (wrong) ADD_FAILURE() << when << ", the screen:\n" << screen.Dump();
}

// Checks texts, each in one colour all along.
void ExpectTexts(const TerminalEmulator& screen, const std::vector<ExpectedText>& texts,
                 const char* when) {
  bool wrong = false;
  for (const ExpectedText& t : texts) {
    const int length = static_cast<int>(std::string(t.text).size());
    EXPECT_EQ(screen.Text(t.row, t.column, length), t.text) << when << ", row " << t.row;
    for (int i = 0; i < length; ++i) {
      const uint8_t attribute = screen.Cell(t.row, t.column + i).attribute;
      if (attribute != t.attribute) {
        ADD_FAILURE() << when << ": \"" << t.text << "\" has colour " << int(attribute)
                      << " at column " << t.column + i << ", not " << int(t.attribute);
        wrong = true;
        break;
      }
    }
    wrong = wrong || screen.Text(t.row, t.column, length) != t.text;
  }
  if (wrong) ADD_FAILURE() << when << ", the screen:\n" << screen.Dump();
}

// The box corners and sides of a demo screen in its frame colour: the
// double lines of code page 437 (C9, CD, BB, BA, C8, BC).
std::vector<ExpectedCell> Frame(uint8_t attribute) {
  return {
      {2, kBoxLeft, U'\u2554', attribute}, {2, kBoxLeft + 1, U'\u2550', attribute},
      {2, kBoxRight, U'\u2557', attribute}, {3, kBoxLeft, U'\u2551', attribute},
      {3, kBoxRight, U'\u2551', attribute}, {7, kBoxLeft, U'\u255A', attribute},
      {7, kBoxRight, U'\u255D', attribute},
  };
}

// The door on a fresh demo BBS with the test as its remote caller on a
// socket pair; the caller's terminal is an 80x25 libvterm that reads code
// page 437, as a BBS terminal does.
class CallerScreenTest : public clients_test::RemoteDemoTest<> {
 protected:
  void SetUp() override {
    RemoteDemoTest::SetUp();
    if (SetUpStopped()) return;
    std::string problem;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    caller_ = ends[0];
    const int error = OpenDoorErrors();
    ASSERT_TRUE(clients_test::StartDoor(door_, bbs_, {"DOS_DRIVE_C=" + bbs_.driveC, "DOOR_CONSOLE=none"},
                                ends[1], ends[1], error, problem))
        << problem;
    close(ends[1]);
    close(error);
  }
  // Reads until the text is on the caller's screen.
  void WaitFor(const char* text) {
    ASSERT_TRUE(clients_test::ReadUntil(
        caller_, screen_, transcript_, [&] { return screen_.Shows(text); }, kLimitMs))
        << "\"" << text << "\" never came; the screen:\n"
        << screen_.Dump() << "the door's errors: " << DoorErrors();
  }

  // Reads until the door closes the link, then waits for its exit code.
  int ReadToTheEnd() {
    clients_test::ReadUntil(caller_, screen_, transcript_, [] { return false; }, kLimitMs);
    return door_.Finish(kLimitMs);
  }

  void Type(const std::string& keys) { ASSERT_TRUE(doortest::WriteAll(caller_, keys)); }

  // Answers the first prompt and waits for the ID prompt.
  void ContinueToTheIdPrompt() {
    WaitFor("Do you wish to continue the process? [Yes]:");
    Type("\r");
    WaitFor("Please enter your 7-digit Subscription ID:");
  }

};

TEST_F(CallerScreenTest, TitleScreenAndFirstPromptStandInTheirCellsAndColours) {
  WaitFor("Do you wish to continue the process? [Yes]:");
  ExpectCells(screen_, Frame(0x1B), "the title screen's frame");
  ExpectTexts(screen_,
              {
                  {3, 29, "Subscription Validation", 0x1E},
                  {5, 23, "Type the 7-character ID of your paid", 0x07},
                  {6, 22, "subscription to upgrade your account.", 0x07},
                  {8, 1, "Do you wish to continue the process? [Yes]: ", 0x09},
              },
              "the title screen");
  EXPECT_EQ(screen_.Row(1), "") << "the screen was cleared first";
}

TEST_F(CallerScreenTest, AValidIdShowsItsFieldItsScreenAndTheClosingLines) {
  ContinueToTheIdPrompt();
  ExpectTexts(screen_,
              {
                  {8, 45, "Yes", 0x0B},
                  {10, 1, "Please enter your 7-digit Subscription ID: ", 0x09},
                  {10, 44, "       ", 0x1F},  // the blue field, seven wide
              },
              "the ID prompt");
  EXPECT_EQ(screen_.Row(9), "") << "\"Updating SID's...\" is erased";
  EXPECT_EQ(screen_.Text(10, 51, 5), "     ");
  EXPECT_NE(screen_.Cell(10, 51).attribute, 0x1F) << "the field ends after seven cells";

  Type("1000001");
  WaitFor("1000001");
  ExpectTexts(screen_, {{10, 44, "1000001", 0x1F}}, "the typed ID in its field");
  Type("\r");
  WaitFor("MORVEN Version 1.2");
  EXPECT_EQ(ReadToTheEnd(), 0) << DoorErrors();

  ExpectCells(screen_, Frame(0x0A), "the VALID10 screen's frame");
  ExpectTexts(screen_,
              {
                  {3, 36, "Thank you!", 0x0F},
                  {5, 23, "Your $10 subscription is now active.", 0x07},
                  {6, 25, "Your account has been upgraded.", 0x07},
                  {9, 1, "MORVEN Version 1.2", 0x03},
                  {10, 1, "Subscription validation for Renegade BBS", 0x03},
              },
              "the VALID10 screen and the closing lines");
  EXPECT_EQ(screen_.Row(8), "");
}

TEST_F(CallerScreenTest, AnUnknownIdShowsTheInvalidScreenWithItsBell) {
  ContinueToTheIdPrompt();
  Type("9999999\r");
  WaitFor("MORVEN Version 1.2");
  EXPECT_EQ(ReadToTheEnd(), 0) << DoorErrors();
  ExpectCells(screen_, Frame(0x0C), "the INVALID screen's frame");
  ExpectTexts(screen_,
              {
                  {3, 28, "Subscription ID not found", 0x0E},
                  {5, 24, "Please check the ID and try again,", 0x07},
                  {9, 1, "MORVEN Version 1.2", 0x03},
              },
              "the INVALID screen and the closing lines");
  const size_t screenStart = transcript_.rfind("\x1b[2J");
  ASSERT_NE(screenStart, std::string::npos);
  EXPECT_NE(transcript_.rfind('\a', screenStart), std::string::npos)
      << "the bell comes before the INVALID screen";
}

// A caller in a UTF-8 terminal, with the port set to speak UTF-8: the same
// screens in the same cells and colours, the box drawn with its own
// characters, and a typed letter of the upper half taken as its byte.
TEST(Utf8CallerScreen, TheTitleBoxAndColoursAreRightAndTheIdIsRedeemed) {
  std::string why;
  if (!TerminalEmulator::Available(why)) GTEST_SKIP() << why;
  doortest::ScratchDir folder;
  DemoBbs bbs;
  std::string problem;
  ASSERT_TRUE(clients_test::MakeRemoteDemo(folder.Path(), bbs, problem)) << problem;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ChildProcess door;
  ASSERT_TRUE(clients_test::StartDoor(door, bbs,
                             {"DOS_DRIVE_C=" + bbs.driveC, "DOOR_CONSOLE=none",
                              "FOSSIL_CHARSET_COM1=utf8"},
                             ends[1], ends[1], -1, problem))
      << problem;
  close(ends[1]);
  const int caller = ends[0];
  TerminalEmulator screen(25, 80, clients_test::Charset::kUtf8);
  std::string transcript;
  auto waitFor = [&](const char* text) {
    return clients_test::ReadUntil(
        caller, screen, transcript, [&] { return screen.Shows(text); }, kLimitMs);
  };
  ASSERT_TRUE(waitFor("Do you wish to continue the process? [Yes]:")) << screen.Dump();
  ExpectCells(screen, Frame(0x1B), "the title screen's frame");
  ExpectTexts(screen,
              {
                  {3, 29, "Subscription Validation", 0x1E},
                  {5, 23, "Type the 7-character ID of your paid", 0x07},
                  {8, 1, "Do you wish to continue the process? [Yes]: ", 0x09},
              },
              "the title screen");
  EXPECT_NE(transcript.find("\u2554\u2550\u2550"), std::string::npos) << "the box went out as UTF-8";

  ASSERT_TRUE(doortest::WriteAll(caller, "\r"));
  ASSERT_TRUE(waitFor("Please enter your 7-digit Subscription ID:")) << screen.Dump();
  // A letter without a place among the valid keys is refused as any other
  // would be; a character code page 437 lacks never reaches the door.
  ASSERT_TRUE(doortest::WriteAll(caller, "1000\u00E9\u20AC001\r"));
  ASSERT_TRUE(waitFor("MORVEN Version 1.2")) << screen.Dump();
  ExpectCells(screen, Frame(0x0A), "the VALID10 screen's frame");
  ExpectTexts(screen, {{5, 23, "Your $10 subscription is now active.", 0x07}}, "the result");
  clients_test::ReadUntil(caller, screen, transcript, [] { return false; }, kLimitMs);
  EXPECT_EQ(door.Finish(kLimitMs), 0);
  close(caller);
}

}  // namespace
