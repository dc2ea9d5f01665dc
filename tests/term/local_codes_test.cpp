// The local interpretation of ANSI and AVATAR text. Each case starts on a
// screen full of a pattern with the cursor at column 40, row 12 in light
// grey, writes one text, and states the cells that changed, the cursor and
// the local attribute; every other cell must keep its pattern, and the
// caller must receive the text unchanged.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/console.h"
#include "screen_check.h"
#include "term/color.h"
#include "term/local_codes.h"
#include "term/output.h"
#include "term_fixture.h"

namespace {

using term_test::Blanked;
using term_test::Drawn;
using term_test::Bytes;
using term_test::ScreenIs;
using term_test::TermTest;
using term_test::Visible;

#define ESC "\x1b"


constexpr int kStartColumn = 40;
constexpr int kStartRow = 12;
constexpr uint8_t kGrey = 7;
const Blanked kWholeScreen{1, 1, 80, 25, kGrey};

// The flags after a case; Any when the case does not look.
enum class Flag { Any, Off, On };

struct CodeCase {
  const char* name;
  std::string input;
  std::vector<Blanked> blanks;
  std::vector<Drawn> drawn;
  int column;
  int row;
  uint8_t attribute;
  int16_t lineEnds = 0;
  Flag bold = Flag::Any;
  Flag blink = Flag::Any;
};

class CodesTest : public TermTest {
 protected:
  void Prepare(EmulationMode emulation) {
    Start(emulation);
    term_test::FillWithPattern();
    platform::SetCursor(kStartColumn, kStartRow);
    platform::SetTextAttribute(kGrey);
  }

  void Check(const CodeCase& c) {
    EXPECT_EQ(doorSession.status, SessionStatus::Ok);
    EXPECT_TRUE(ScreenIs(c.blanks, c.drawn));
    EXPECT_EQ(term_test::CursorText(), std::to_string(c.column) + "," + std::to_string(c.row));
    EXPECT_EQ(platform::TextAttribute(), c.attribute);
    std::string wanted = c.input;
    for (int i = 0; i < c.lineEnds; ++i) wanted += "\r\n";
    EXPECT_EQ(Visible(Sent()), Visible(wanted));
    if (c.bold != Flag::Any) {
      EXPECT_EQ(doorSession.boldOn, c.bold == Flag::On);
    }
    if (c.blink != Flag::Any) {
      EXPECT_EQ(doorSession.blinkOn, c.blink == Flag::On);
    }
  }
};

std::string CaseName(const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; }

// ---------------------------------------------------------------- ANSI

const CodeCase kAnsiCases[] = {
    // Clearing: J clears the whole window whatever its parameters, in the
    // current attribute; K clears from the cursor to the end of its row.
    {"Clear2J", ESC "[2J", {kWholeScreen}, {}, 1, 1, kGrey},
    {"ClearJ", ESC "[J", {kWholeScreen}, {}, 1, 1, kGrey},
    {"Clear1J", ESC "[1J", {kWholeScreen}, {}, 1, 1, kGrey},
    {"ClearInColour", ESC "[1;33;44m" ESC "[2J", {{1, 1, 80, 25, 30}}, {}, 1, 1, 30},
    {"ClearThenText", ESC "[2JHi", {kWholeScreen}, {{1, 1, "Hi", kGrey}}, 3, 1, kGrey},
    {"ClearToEndOfLine", ESC "[K", {{40, 12, 80, 12, kGrey}}, {}, 40, 12, kGrey},
    {"ClearToEndOfLine2K", ESC "[2K", {{40, 12, 80, 12, kGrey}}, {}, 40, 12, kGrey},
    {"ClearToEndOfLineInColour", ESC "[44m" ESC "[K", {{40, 12, 80, 12, 0x17}}, {}, 40, 12, 0x17},
    // Cursor position: row;column, an empty or zero part counts as 1.
    {"Position", ESC "[10;20H", {}, {}, 20, 10, kGrey},
    {"PositionF", ESC "[10;20f", {}, {}, 20, 10, kGrey},
    {"PositionRowOnly", ESC "[5H", {}, {}, 1, 5, kGrey},
    {"PositionRowAndEmptyColumn", ESC "[5;H", {}, {}, 1, 5, kGrey},
    {"PositionEmptyRow", ESC "[;7H", {}, {}, 7, 1, kGrey},
    {"PositionHome", ESC "[H", {}, {}, 1, 1, kGrey},
    {"PositionZeros", ESC "[0;0H", {}, {}, 1, 1, kGrey},
    {"PositionBelowWindowLeavesCursor", ESC "[26;10H", {}, {}, 40, 12, kGrey},
    {"PositionRightOfWindowLeavesCursor", ESC "[12;81H", {}, {}, 40, 12, kGrey},
    {"PositionModulo256", ESC "[268;257H", {}, {}, 1, 12, kGrey},
    {"PositionThenText", ESC "[3;4HX", {}, {{4, 3, "X", kGrey}}, 5, 3, kGrey},
    // Cursor moves: n, or 1 for 0 or nothing; they stop at the screen's edges.
    {"Up3", ESC "[3A", {}, {}, 40, 9, kGrey},
    {"UpDefault", ESC "[A", {}, {}, 40, 11, kGrey},
    {"UpZero", ESC "[0A", {}, {}, 40, 11, kGrey},
    {"UpStopsAtTop", ESC "[20A", {}, {}, 40, 1, kGrey},
    {"UpCountModulo256", ESC "[257A", {}, {}, 40, 11, kGrey},
    {"UpCount256IsNoMove", ESC "[256A", {}, {}, 40, 12, kGrey},
    {"Down", ESC "[B", {}, {}, 40, 13, kGrey},
    {"DownStopsAtBottom", ESC "[30B", {}, {}, 40, 25, kGrey},
    {"Right5", ESC "[5C", {}, {}, 45, 12, kGrey},
    {"RightStopsAtEdge", ESC "[100C", {}, {}, 80, 12, kGrey},
    {"Left2", ESC "[2D", {}, {}, 38, 12, kGrey},
    {"LeftStopsAtEdge", ESC "[50D", {}, {}, 1, 12, kGrey},
    {"MovesThenText", ESC "[2A" ESC "[3CX" ESC "[BY", {}, {{43, 10, "X", kGrey}, {44, 11, "Y", kGrey}},
     45, 11, kGrey},
    // Colours.
    {"BoldYellowOnBlue", ESC "[1;33;44mX", {}, {{40, 12, "X", 30}}, 41, 12, 30, 0, Flag::On, Flag::Off},
    {"ResetAfterColour", ESC "[1;33;44mA" ESC "[0mB", {}, {{40, 12, "A", 30}, {41, 12, "B", kGrey}}, 42,
     12, kGrey, 0, Flag::Off, Flag::Off},
    {"BlinkAfterYellowOnBlue", ESC "[1;33;44m" ESC "[5mX", {}, {{40, 12, "X", 158}}, 41, 12, 158, 0,
     Flag::On, Flag::On},
    {"EmptyResetEndsBlink", ESC "[1;33;44m" ESC "[5m" ESC "[mY", {}, {{40, 12, "Y", kGrey}}, 41, 12, kGrey,
     0, Flag::Off, Flag::Off},
    {"Underline4IsRed", ESC "[4mX", {}, {{40, 12, "X", 4}}, 41, 12, 4},
    {"Reverse7", ESC "[1;5;31;7mX", {}, {{40, 12, "X", 0x70}}, 41, 12, 0x70, 0, Flag::Off, Flag::Off},
    {"Hidden8", ESC "[1;32;8mX", {}, {{40, 12, "X", 0}}, 41, 12, 0, 0, Flag::Off, Flag::Off},
    {"GreenOnRed", ESC "[32;41mX", {}, {{40, 12, "X", 0x42}}, 41, 12, 0x42},
    {"BoldCyanOnMagenta", ESC "[1;36;45mX", {}, {{40, 12, "X", 0x5B}}, 41, 12, 0x5B},
    {"BoldOrderDoesNotMatter", ESC "[31;1mX", {}, {{40, 12, "X", 12}}, 41, 12, 12},
    {"BoldCarriesToNextCode", ESC "[1m" ESC "[34mX", {}, {{40, 12, "X", 9}}, 41, 12, 9, 0, Flag::On},
    {"BlinkingWhiteOnBlack", ESC "[5;37;40mX", {}, {{40, 12, "X", 0x87}}, 41, 12, 0x87, 0, Flag::Off,
     Flag::On},
    {"UnknownCodeIgnored", ESC "[99;1mX", {}, {{40, 12, "X", 15}}, 41, 12, 15},
    {"EmptyPartIsReset", ESC "[31m" ESC "[;1mX", {}, {{40, 12, "X", 15}}, 41, 12, 15},
    {"CodeModulo256", ESC "[300mX", {}, {{40, 12, "X", 0x17}}, 41, 12, 0x17},
    {"BlackOnGrey", ESC "[30;47mX", {}, {{40, 12, "X", 0x70}}, 41, 12, 0x70},
    // Colour numbers are read as any number is: leading zeros, more digits
    // than a code needs, a sign, hexadecimal, leading blanks; a part that
    // is no number counts as 0.
    {"LeadingZeros", ESC "[031;0044mX", {}, {{40, 12, "X", 0x14}}, 41, 12, 0x14},
    {"TenDigitPart", ESC "[0000000031mX", {}, {{40, 12, "X", 4}}, 41, 12, 4},
    {"SignedAndHexParts", ESC "[+31;$2cmX", {}, {{40, 12, "X", 0x14}}, 41, 12, 0x14},
    {"BlankBeforeDigits", ESC "[44; 31mX", {}, {{40, 12, "X", 0x14}}, 41, 12, 0x14},
    {"NoNumberIsReset", ESC "[1;34;3amX", {}, {{40, 12, "X", kGrey}}, 41, 12, kGrey, 0, Flag::Off},
    {"TooLargeIsReset", ESC "[44;99999999999mX", {}, {{40, 12, "X", kGrey}}, 41, 12, kGrey},
    // Other final letters run on to the next listed one.
    {"PrivateModeEatsTheH", ESC "[?7hHello", {}, {{1, 1, "ello", kGrey}}, 5, 1, kGrey},
    {"UnlistedFinalRunsOn", ESC "[6nAB", {}, {{40, 11, "B", kGrey}}, 41, 11, kGrey},
    {"RunOnSwallowsText", ESC "[1;31m" ESC "[3Xab" ESC "[0mC", {}, {{40, 12, "C", kGrey}}, 41, 12, kGrey},
    // Saved cursor position.
    {"SaveAndRestore", ESC "[s" ESC "[5;5HX" ESC "[uY", {}, {{5, 5, "X", kGrey}, {40, 12, "Y", kGrey}}, 41,
     12, kGrey},
    {"RestoreWithoutSaveGoesHome", ESC "[u", {}, {}, 1, 1, kGrey},
    // ESC that starts no sequence is a character.
    {"EscapeWithoutBracket", ESC "X", {}, {{40, 12, ESC "X", kGrey}}, 42, 12, kGrey},
    {"EscapeAtTheEnd", "A" ESC, {}, {{40, 12, "A" ESC, kGrey}}, 42, 12, kGrey},
    // A sequence the text ends in is a code in progress: nothing of it shows.
    {"IncompleteSequence", "AB" ESC "[1;3", {}, {{40, 12, "AB", kGrey}}, 42, 12, kGrey},
    {"IncompleteBareBracket", ESC "[", {}, {}, 40, 12, kGrey},
    {"IncompletePosition", "Q" ESC "[12;3", {}, {{40, 12, "Q", kGrey}}, 41, 12, kGrey},
    // Plain bytes: code page 437 glyphs, CR and LF.
    {"BoxCharacters", "\xC9\xCD\xBB", {}, {{40, 12, "\xC9\xCD\xBB", kGrey}}, 43, 12, kGrey},
    {"CarriageReturnLineFeed", "AB\r\nC", {}, {{40, 12, "AB", kGrey}, {1, 13, "C", kGrey}}, 2, 13, kGrey},
    {"LineEnds", "AB", {}, {{40, 12, "AB", kGrey}}, 1, 14, kGrey, 2},
    {"LineEndAfterColour", ESC "[1;31mR", {}, {{40, 12, "R", 12}}, 1, 13, 12, 1},
};

class AnsiCaseTest : public CodesTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(AnsiCaseTest, LocalScreenAndCallerBytes) {
  Prepare(EmulationMode::Ansi);
  WriteAnsi(GetParam().input, GetParam().lineEnds);
  Check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Ansi, AnsiCaseTest, ::testing::ValuesIn(kAnsiCases), CaseName);

// -------------------------------------------------------------- AVATAR

const CodeCase kAvatarCases[] = {
    {"Position", Bytes({22, 8, 5, 10}), {}, {}, 10, 5, kGrey},
    {"PositionThenText", Bytes({22, 8, 5, 10}) + "X", {}, {{10, 5, "X", kGrey}}, 11, 5, kGrey},
    {"PositionRow13Column10", Bytes({22, 8, 13, 10}) + "X", {}, {{10, 13, "X", kGrey}}, 11, 13, kGrey},
    {"PositionBelowWindowLeavesCursor", Bytes({22, 8, 30, 10}), {}, {}, 40, 12, kGrey},
    {"PositionColumnZeroLeavesCursor", Bytes({22, 8, 5, 0}), {}, {}, 40, 12, kGrey},
    {"PositionRightOfWindowLeavesCursor", Bytes({22, 8, 5, 81}), {}, {}, 40, 12, kGrey},
    {"Repeat", Bytes({25, '-', 3}), {}, {{40, 12, "---", kGrey}}, 43, 12, kGrey},
    {"RepeatZero", Bytes({25, '-', 0}) + "A", {}, {{40, 12, "A", kGrey}}, 41, 12, kGrey},
    {"RepeatBoxLine", Bytes({25, 0xC4, 5}), {}, {{40, 12, "\xC4\xC4\xC4\xC4\xC4", kGrey}}, 45, 12, kGrey},
    {"OtherCommandIsText", Bytes({22, 9}), {}, {{40, 12, Bytes({22, 9}), kGrey}}, 42, 12, kGrey},
    {"CommandZeroIsText", Bytes({22, 0}), {}, {{40, 12, Bytes({22, 0}), kGrey}}, 42, 12, kGrey},
    {"FormFeedClearsInCyan", Bytes({12}), {{1, 1, 80, 25, 3}}, {}, 1, 1, 3},
    {"FormFeedAfterColour", Bytes({22, 1, 0x1E, 12}) + "A", {{1, 1, 80, 25, 3}}, {{1, 1, "A", 3}}, 2, 1, 3},
    {"Attribute", Bytes({22, 1, 0x1E}) + "X", {}, {{40, 12, "X", 30}}, 41, 12, 30},
    {"AttributeKeepsBit7", Bytes({22, 1, 0x9E}) + "X", {}, {{40, 12, "X", 0x9E}}, 41, 12, 0x9E, 0, Flag::Any,
     Flag::Off},
    {"Blink", Bytes({22, 2}) + "X", {}, {{40, 12, "X", 135}}, 41, 12, 135, 0, Flag::Any, Flag::On},
    {"BlinkOnBlinking", Bytes({22, 1, 0x9E, 22, 2}) + "X", {}, {{40, 12, "X", 0x9E}}, 41, 12, 0x9E, 0,
     Flag::Any, Flag::On},
    {"ColourThenBlink", Bytes({22, 1, 0x1E, 22, 2}) + "X", {}, {{40, 12, "X", 0x9E}}, 41, 12, 0x9E},
    {"Up", Bytes({22, 3}), {}, {}, 40, 11, kGrey},
    {"Down", Bytes({22, 4}), {}, {}, 40, 13, kGrey},
    {"Left", Bytes({22, 5}), {}, {}, 39, 12, kGrey},
    {"Right", Bytes({22, 6}), {}, {}, 41, 12, kGrey},
    {"MovesStopAtTopLeft", Bytes({22, 8, 1, 1, 22, 3, 22, 5}), {}, {}, 1, 1, kGrey},
    {"MovesStopAtBottomRight", Bytes({22, 8, 25, 80, 22, 4, 22, 6}), {}, {}, 80, 25, kGrey},
    {"ClearToEndOfLine", Bytes({22, 7}), {{40, 12, 80, 12, kGrey}}, {}, 40, 12, kGrey},
    {"ClearToEndOfLineInColour", Bytes({22, 1, 0x4F, 22, 7}), {{40, 12, 80, 12, 0x4F}}, {}, 40, 12, 0x4F},
    // ANSI codes mean nothing here: they are text.
    {"AnsiCodeIsText", ESC "[2J", {}, {{40, 12, ESC "[2J", kGrey}}, 44, 12, kGrey},
    // A code whose operands lie beyond the end of the text shows nothing.
    {"IncompleteCtrlV", "AB" + Bytes({22}), {}, {{40, 12, "AB", kGrey}}, 42, 12, kGrey},
    {"IncompleteAttribute", "AB" + Bytes({22, 1}), {}, {{40, 12, "AB", kGrey}}, 42, 12, kGrey},
    {"IncompletePositionNoOperand", Bytes({22, 8}), {}, {}, 40, 12, kGrey},
    {"IncompletePositionOneOperand", Bytes({22, 8, 5}), {}, {}, 40, 12, kGrey},
    {"IncompleteRepeatNoCount", "A" + Bytes({25, '-'}), {}, {{40, 12, "A", kGrey}}, 41, 12, kGrey},
    {"IncompleteRepeatBare", Bytes({25}), {}, {}, 40, 12, kGrey},
    {"CarriageReturnLineFeed", "AB\r\nC", {}, {{40, 12, "AB", kGrey}, {1, 13, "C", kGrey}}, 2, 13, kGrey},
    {"LineEnds", "AB", {}, {{40, 12, "AB", kGrey}}, 1, 14, kGrey, 2},
};

class AvatarCaseTest : public CodesTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(AvatarCaseTest, LocalScreenAndCallerBytes) {
  Prepare(EmulationMode::Avatar);
  WriteAvatar(GetParam().input, GetParam().lineEnds);
  Check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Avatar, AvatarCaseTest, ::testing::ValuesIn(kAvatarCases), CaseName);

// ------------------------------------------------------ the rest

using LocalCodesTest = CodesTest;

// Each ANSI colour number lands on its PC colour, as foreground and as
// background.
TEST_F(LocalCodesTest, AnsiColourNumbersMapToPcColours) {
  const uint8_t pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Prepare(EmulationMode::Ansi);
  for (int n = 0; n < 8; ++n) {
    const std::string text = ESC "[0;3" + std::to_string(n) + ";4" + std::to_string(7 - n) + "m";
    WriteAnsi(text, 0);
    EXPECT_EQ(platform::TextAttribute(), pcColour[7 - n] * 16 + pcColour[n]) << "ANSI colour " << n;
  }
}

// BEL is a character to the interpreters: it sounds locally even where the
// plain output keeps the local bell quiet for a remote caller.
TEST_F(LocalCodesTest, BellSoundsLocallyInBothWriters) {
  Prepare(EmulationMode::Ansi);
  ASSERT_FALSE(doorSession.localBell);
  WriteText("\a");
  EXPECT_EQ(console.bells, 0);
  WriteAnsi("\a", 0);
  EXPECT_EQ(console.bells, 1);
  doorSession.emulation = EmulationMode::Avatar;
  WriteAvatar("\a", 0);
  EXPECT_EQ(console.bells, 2);
  EXPECT_EQ(Sent(), "\a\a\a");
  EXPECT_TRUE(ScreenIs({}, {}));
}

// A writer in the wrong emulation drops the text on both sides; an
// emulation value beyond the known ones drops it and leaves status Ok.
struct EmulationCase {
  const char* name;
  bool ansiWriter;
  uint8_t emulation;
  SessionStatus status;
};

const EmulationCase kEmulationCases[] = {
    {"AnsiInPlain", true, 0, SessionStatus::WrongEmulation},
    {"AnsiInAvatar", true, 2, SessionStatus::WrongEmulation},
    {"AnsiInUnknown", true, 3, SessionStatus::Ok},
    {"AvatarInPlain", false, 0, SessionStatus::WrongEmulation},
    {"AvatarInAnsi", false, 1, SessionStatus::WrongEmulation},
    {"AvatarInUnknown", false, 200, SessionStatus::Ok},
};

class EmulationTest : public CodesTest, public ::testing::WithParamInterface<EmulationCase> {};

TEST_P(EmulationTest, TextIsDroppedOnBothSides) {
  const EmulationCase& c = GetParam();
  Prepare(EmulationMode::Ansi);
  doorSession.emulation = static_cast<EmulationMode>(c.emulation);
  const std::string text = ESC "[2J" + Bytes({12, 22, 1, 0x1E}) + "TEXT";
  if (c.ansiWriter) {
    WriteAnsi(text, 1);
  } else {
    WriteAvatar(text, 1);
  }
  EXPECT_EQ(doorSession.status, c.status);
  EXPECT_EQ(Visible(Sent()), "");
  EXPECT_TRUE(ScreenIs({}, {}));
  EXPECT_EQ(term_test::CursorText(), "40,12");
  EXPECT_EQ(platform::TextAttribute(), kGrey);
}

INSTANTIATE_TEST_SUITE_P(Writers, EmulationTest, ::testing::ValuesIn(kEmulationCases),
                         [](const ::testing::TestParamInfo<EmulationCase>& info) {
                           return std::string(info.param.name);
                         });

// Before the link is started neither writer shows or sends anything.
TEST_F(LocalCodesTest, NothingBeforeTheLinkStarts) {
  term_test::FillWithPattern();
  platform::SetCursor(kStartColumn, kStartRow);
  doorSession.emulation = EmulationMode::Ansi;
  WriteAnsi(ESC "[2JX", 1);
  EXPECT_EQ(doorSession.status, SessionStatus::NotStarted);
  doorSession.emulation = EmulationMode::Avatar;
  WriteAvatar(Bytes({12}) + "X", 1);
  EXPECT_EQ(doorSession.status, SessionStatus::NotStarted);
  EXPECT_TRUE(fossil.transmitted.empty());
  EXPECT_TRUE(ScreenIs({}, {}));
  EXPECT_EQ(term_test::CursorText(), "40,12");
}

// With local output off the caller still gets everything and the local
// screen, colours and cursor stay as they were.
TEST_F(LocalCodesTest, LocalOutputOffLeavesTheScreen) {
  Prepare(EmulationMode::Ansi);
  doorSession.localOutput = false;
  WriteAnsi(ESC "[2J" ESC "[1;31mX" ESC "[5;5H", 2);
  EXPECT_EQ(Visible(Sent()), Visible(ESC "[2J" ESC "[1;31mX" ESC "[5;5H\r\n\r\n"));
  EXPECT_TRUE(ScreenIs({}, {}));
  EXPECT_EQ(term_test::CursorText(), "40,12");
  EXPECT_EQ(platform::TextAttribute(), kGrey);
  EXPECT_TRUE(doorSession.localOutput == false);
}

// The interpretation state carries from one text to the next.
TEST_F(LocalCodesTest, BoldAndSavedPositionCarryOverBetweenTexts) {
  Prepare(EmulationMode::Ansi);
  WriteAnsi(ESC "[1;33m", 0);
  WriteAnsi(ESC "[34mX", 0);
  EXPECT_EQ(platform::CellAttribute(40, 12), 9);
  WriteAnsi(ESC "[10;10H" ESC "[s", 0);
  WriteAnsi(ESC "[1;1H", 0);
  WriteAnsi(ESC "[u", 0);
  EXPECT_EQ(term_test::CursorText(), "10,10");
}

// The colour codes start from the attribute that the last colour change
// left, with the blink flag that it set; the bold flag is the
// interpreter's own.
TEST_F(LocalCodesTest, ColourCodesStartFromSetColor) {
  Prepare(EmulationMode::Ansi);
  SetColor(0x1E);
  WriteAnsi(ESC "[31mX", 0);
  EXPECT_EQ(platform::CellAttribute(40, 12), 0x14);
  SetColor(0x8E);
  ASSERT_TRUE(doorSession.blinkOn);
  WriteAnsi(ESC "[32mY", 0);
  EXPECT_EQ(platform::CellAttribute(41, 12), 0x82);
  // The codes leave the colours of the last SetColor as they were.
  EXPECT_EQ(doorSession.currentForeground, 14 + 128);
  EXPECT_EQ(doorSession.currentBackground, 0);
}

// SetColor leaves the bold flag on: the next colour code takes the bold
// bit off an attribute that has none, in byte arithmetic, so light grey
// reads as white on white before the code is applied.
TEST_F(LocalCodesTest, BoldFlagLeftOnAfterSetColor) {
  Prepare(EmulationMode::Ansi);
  WriteAnsi(ESC "[1m", 0);
  SetColor(7);
  ASSERT_TRUE(doorSession.boldOn);
  WriteAnsi(ESC "[32mX", 0);
  EXPECT_EQ(platform::CellAttribute(40, 12), 0xFA);
  WriteAnsi(ESC "[0mY", 0);
  EXPECT_EQ(platform::CellAttribute(41, 12), kGrey);
}

// After codes have changed the colours, a SetColor of the foreground it
// sent last sends the background alone: the codes do not move the record
// of what SetColor sent.
TEST_F(LocalCodesTest, SetColorAfterCodesKnowsItsOwnForeground) {
  Prepare(EmulationMode::Ansi);
  SetColor(14);
  WriteAnsi(ESC "[0;1;31;44mRED", 0);
  fossil.ClearRecord();
  SetColor(14);
  EXPECT_EQ(Visible(Sent()), Visible(ESC "[40m"));
  EXPECT_EQ(platform::TextAttribute(), 14);
}

// Moves: an unknown direction sets BadDirection and moves nothing; the
// known letters work in either case; a good move leaves status alone.
TEST_F(LocalCodesTest, MoveCursorDirections) {
  Prepare(EmulationMode::Ansi);
  MoveCursor(1, 'X');
  EXPECT_EQ(doorSession.status, SessionStatus::BadDirection);
  EXPECT_EQ(term_test::CursorText(), "40,12");

  doorSession.status = SessionStatus::FileNotFound;
  MoveCursor(3, 'd');
  EXPECT_EQ(term_test::CursorText(), "40,15");
  MoveCursor(2, 'u');
  EXPECT_EQ(term_test::CursorText(), "40,13");
  MoveCursor(4, 'r');
  EXPECT_EQ(term_test::CursorText(), "44,13");
  MoveCursor(10, 'l');
  EXPECT_EQ(term_test::CursorText(), "34,13");
  MoveCursor(0, 'U');
  EXPECT_EQ(term_test::CursorText(), "34,13");
  EXPECT_EQ(doorSession.status, SessionStatus::FileNotFound);
  EXPECT_TRUE(ScreenIs({}, {}));
}

// Under a status line on row 25 the window ends at row 23: moves are held
// to the whole screen, and a place below the window leaves the cursor, so
// the status line is never written over.
TEST_F(LocalCodesTest, MovesBelowTheWindowLeaveTheCursor) {
  Start(EmulationMode::Ansi, 25);
  const std::string statusRow = platform::ScreenRowText(25);
  ASSERT_FALSE(statusRow.empty());
  platform::SetCursor(5, 22);
  MoveCursor(1, 'D');
  EXPECT_EQ(term_test::CursorText(), "5,23");
  MoveCursor(1, 'D');
  EXPECT_EQ(term_test::CursorText(), "5,23");
  WriteAnsi(ESC "[5B" ESC "[25;1HX", 0);
  EXPECT_EQ(term_test::CursorText(), "6,23");
  EXPECT_EQ(platform::CellCharacter(5, 23), 'X');
  EXPECT_EQ(platform::ScreenRowText(25), statusRow);
}

}  // namespace
