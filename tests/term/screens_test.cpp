// The door's real screens under tests/data/screens: the ANSI, AVATAR and
// plain file of each screen, shown through DisplayFile, against the screen
// each should leave (NAME.CEL: 2000 cells of character and attribute, then
// the cursor's column and row). The files are written by make_screens.py
// there, from one drawing of each screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/standins/console_for_tests.h"
#include "screen_check.h"
#include "term/display_file.h"
#include "term/output.h"
#include "term_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using doortest::ReadBytes;
using term_test::TermTest;
using term_test::Visible;

// The screens as the test reads their bytes, by host path.
const std::string kScreens = std::string(MORVEN_TEST_DATA) + "/screens/";

// The screens as the door names them: through drive T, which maps to the
// test data, so the name stays short and free of dots wherever the
// checkout lies (the door cuts a file name at 79 characters, and the
// display cuts it at its first dot).
std::string ScreenName(const std::string& name) {
  setenv("DOS_DRIVE_T", MORVEN_TEST_DATA, 1);
  return "T:\\SCREENS\\" + name;
}

// The screen a display file should leave, as read from NAME.CEL.
struct ExpectedScreen {
  std::vector<platform::ScreenCell> cells;
  int column = 0;
  int row = 0;
  bool loaded = false;
};

ExpectedScreen LoadModel(const std::string& name) {
  ExpectedScreen model;
  const std::string bytes = ReadBytes(kScreens + name + ".CEL");
  const size_t cells = platform::kScreenColumns * platform::kScreenRows;
  if (bytes.size() != cells * 2 + 2) return model;
  for (size_t i = 0; i < cells; ++i) {
    model.cells.push_back(
        platform::ScreenCell{static_cast<uint8_t>(bytes[2 * i]), static_cast<uint8_t>(bytes[2 * i + 1])});
  }
  model.column = static_cast<uint8_t>(bytes[cells * 2]);
  model.row = static_cast<uint8_t>(bytes[cells * 2 + 1]);
  model.loaded = true;
  return model;
}

// Compares rows first to last of the screen with the model; lists the first
// few cells that differ.
::testing::AssertionResult RowsMatch(const ExpectedScreen& model, int first, int last, bool attributes) {
  int wrong = 0;
  std::string report;
  for (int row = first; row <= last; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const platform::ScreenCell want = model.cells[term_test::CellIndex(column, row)];
      const platform::ScreenCell got = platform::GetScreenCell(column, row);
      if (want.character == got.character && (!attributes || want.attribute == got.attribute)) continue;
      if (++wrong <= 6) {
        report += " " + std::to_string(column) + "," + std::to_string(row) + " has " +
                  std::to_string(got.character) + "/" + std::to_string(got.attribute) + " not " +
                  std::to_string(want.character) + "/" + std::to_string(want.attribute) + ";";
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " cells differ:" << report;
}

// The longest run of bytes between line ends.
size_t LongestLine(const std::string& bytes) {
  size_t longest = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = bytes.find("\r\n", start);
    const size_t length = (end == std::string::npos ? bytes.size() : end) - start;
    if (length > longest) longest = length;
    if (end == std::string::npos) return longest;
    start = end + 2;
  }
}

const char* const kNames[] = {"TITLE", "VALID10", "VALID25", "INVALID"};

class ScreenFileTest : public TermTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    TermTest::SetUp();
    model = LoadModel(GetParam());
    ASSERT_TRUE(model.loaded) << "no model for " << GetParam();
  }
  // Shows the screen as the door does, on a screen that an earlier screen
  // has left in other colours.
  void Show(EmulationMode emulation) {
    Start(emulation);
    platform::SetTextAttribute(0x4E);
    doorSession.boldOn = true;
    doorSession.blinkOn = true;
    if (emulation == EmulationMode::Plain) ClearScreen();
    fossil.ClearRecord();
    DisplayFile(ScreenName(GetParam()));
    EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  }
  ExpectedScreen model;
};

TEST_P(ScreenFileTest, AnsiShowsTheScreen) {
  const std::string file = ReadBytes(kScreens + GetParam() + ".ANS");
  // Lines longer than a piece would be cut by length, where a code can fall
  // on the cut; the screens keep their lines shorter.
  ASSERT_LT(LongestLine(file), 255u);
  Show(EmulationMode::Ansi);
  EXPECT_TRUE(RowsMatch(model, 1, 25, true));
  EXPECT_EQ(term_test::CursorText(), std::to_string(model.column) + "," + std::to_string(model.row));
  EXPECT_TRUE(Sent() == file) << "the caller got " << Sent().size() << " bytes of " << file.size();
}

TEST_P(ScreenFileTest, AvatarShowsTheSameScreen) {
  const std::string file = ReadBytes(kScreens + GetParam() + ".AVT");
  Show(EmulationMode::Avatar);
  EXPECT_TRUE(RowsMatch(model, 1, 25, true));
  EXPECT_EQ(term_test::CursorText(), std::to_string(model.column) + "," + std::to_string(model.row));
  EXPECT_TRUE(Sent() == file) << "the caller got " << Sent().size() << " bytes of " << file.size();
}

TEST_P(ScreenFileTest, PlainShowsTheSameCharacters) {
  const std::string file = ReadBytes(kScreens + GetParam() + ".ASC");
  Show(EmulationMode::Plain);
  EXPECT_TRUE(RowsMatch(model, 1, 25, false));
  EXPECT_EQ(Visible(Sent()), Visible(file));
}

// Above a status line on row 25 the screen fills the window, rows 1 to 23,
// and the status line stays as it was drawn.
TEST_P(ScreenFileTest, StatusLineSurvives) {
  StartLink(1, 2400, "A CALLER", "A CALLER", 3600, EmulationMode::Ansi, 25);
  const std::vector<platform::ScreenCell> before = term_test::ScreenNow();
  ASSERT_NE(platform::ScreenRowText(25).find("A CALLER"), std::string::npos);
  DisplayFile(ScreenName(GetParam()));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_TRUE(RowsMatch(model, 1, 23, true));
  const std::vector<platform::ScreenCell> after = term_test::ScreenNow();
  for (int column = 1; column <= 80; ++column) {
    const int cell = term_test::CellIndex(column, 25);
    EXPECT_EQ(after[cell].character, before[cell].character) << "column " << column;
    EXPECT_EQ(after[cell].attribute, before[cell].attribute) << "column " << column;
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFileTest, ::testing::ValuesIn(kNames));

using TitleScreenTest = TermTest;

// A few cells of the title screen, by its drawing: the double box in white
// on blue, its name in yellow, the blinking mark at row 10, column 13 (the
// AVATAR position bytes 10, 13), the text at row 13, column 10 (bytes 13,
// 10), the text put back at the saved position, the red bar of row 20.
TEST_F(TitleScreenTest, LandmarkCells) {
  for (EmulationMode emulation : {EmulationMode::Ansi, EmulationMode::Avatar}) {
    Start(emulation);
    DisplayFile(ScreenName("TITLE"));
    ASSERT_EQ(doorSession.status, SessionStatus::Ok);
    struct Landmark {
      int column, row;
      uint8_t character, attribute;
    };
    const Landmark landmarks[] = {
        {10, 2, 0xC9, 0x1F}, {70, 2, 0xBB, 0x1F}, {10, 8, 0xC8, 0x1F}, {70, 8, 0xBC, 0x1F},
        {40, 5, ' ', 0x10},  {33, 4, 'M', 0x1E},  {13, 10, 0xFE, 0x8F}, {10, 13, '$', 0x0E},
        {5, 12, 0xDA, 0x07}, {75, 18, 0xD9, 0x07}, {32, 16, 'e', 0x03}, {66, 17, 'v', 0x05},
        {1, 20, ' ', 0x40},  {80, 20, ' ', 0x40},  {1, 1, ' ', 0x03},
    };
    for (const Landmark& l : landmarks) {
      EXPECT_EQ(platform::CellCharacter(l.column, l.row), l.character)
          << "column " << l.column << ", row " << l.row << " in emulation " << static_cast<int>(emulation);
      EXPECT_EQ(platform::CellAttribute(l.column, l.row), l.attribute)
          << "column " << l.column << ", row " << l.row << " in emulation " << static_cast<int>(emulation);
    }
    EXPECT_EQ(platform::ScreenRowText(16).substr(9, 43), "IDs are 7 characters; each one serves once.");
    EXPECT_EQ(platform::TextAttribute(), 7);
    InitDoorSession();
    platform::ResetConsole();
  }
}

}  // namespace
