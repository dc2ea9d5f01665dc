// The line editor: what it returns, what the caller receives and what the
// local screen shows for each editing key, the full-line rule, the accepted
// set, upper-casing, the echo mask, preset text and the end of the link.
#include <gtest/gtest.h>

#include <string>

#include "term/line_input.h"
#include "term_fixture.h"

namespace {

using namespace std::string_literals;
using term_test::TermTest;
using term_test::Visible;

const std::string kErase = "\b \b";  // one erased character on either side

// One typing session: the keys from the local keyboard, what InputLine
// returns, the bytes the caller receives and the local row 1 afterwards.
struct EditorCase {
  const char* name;
  uint16_t maxLength;
  bool upperCase;
  std::string keys;
  std::string result;
  std::string sent;
  std::string screen;  // row 1, without trailing blanks; the cursor follows it
};

std::string Times(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

const EditorCase kEditorCases[] = {
    {"EmptyLine", 20, false, "\r", "", "", ""},
    {"PlainTyping", 20, false, "Hello, 7!\r", "Hello, 7!", "Hello, 7!", "Hello, 7!"},
    // A full line takes only BS, CR, Ctrl-X and Ctrl-Y.
    {"FullLineRefusesCharactersAndTab", 7, false, "ABCDEFGH1\t \r", "ABCDEFG", "ABCDEFG", "ABCDEFG"},
    {"FullLineBackspaceMakesRoom", 7, false, "ABCDEFGX\bY\r", "ABCDEFY", "ABCDEFG" + kErase + "Y",
     "ABCDEFY"},
    {"FullLineCtrlXMakesRoom", 7, false, "ABCDEFG\x18HI\r", "HI",
     "ABCDEFG" + Times(7, "\b") + Times(7, " ") + Times(7, "\b") + "HI", "HI"},
    {"FullLineCtrlYMakesRoom", 7, false, "AB DEFG\x19Z\r", "ABZ", "AB DEFG" + Times(5, kErase) + "Z",
     "ABZ"},
    // TAB inserts the room left, at most five blanks; on a full line it is refused.
    {"TabWithThreeLeft", 7, false, "ABCD\t\t\r", "ABCD   ", "ABCD   ", "ABCD"},
    {"TabWithTwelveLeft", 20, false, "ABCDEFGH\t\r", "ABCDEFGH     ", "ABCDEFGH     ", "ABCDEFGH"},
    {"TabOnEmptyLine", 80, false, "\tX\r", "     X", "     X", "     X"},
    {"TabWithOneLeft", 3, false, "AB\t\r", "AB ", "AB ", "AB"},
    // Ctrl-Y erases the last word and the blank in front of it.
    {"CtrlYWord", 20, false, "AB CD\x19\r", "AB", "AB CD" + Times(3, kErase), "AB"},
    {"CtrlYTrailingBlank", 20, false, "AB \x19\r", "AB", "AB " + kErase, "AB"},
    {"CtrlYSingleWord", 20, false, "ABCD\x19\r", "", "ABCD" + Times(4, kErase), ""},
    {"CtrlYEmpty", 20, false, "\x19\r", "", "", ""},
    {"CtrlYTwice", 20, false, "AB CD EF\x19\x19\r", "AB", "AB CD EF" + Times(6, kErase), "AB"},
    // Ctrl-X erases the line with one run of BS, blanks, BS.
    {"CtrlXTenCharacters", 20, false, "0123456789\x18\r", "",
     "0123456789" + Times(10, "\b") + Times(10, " ") + Times(10, "\b"), ""},
    {"CtrlXEmpty", 20, false, "\x18\r", "", "", ""},
    {"CtrlXThenTyping", 20, false, "ABC\x18XY\r", "XY", "ABC\b\b\b   \b\b\bXY", "XY"},
    {"Backspace", 20, false, "AB\bC\r", "AC", "AB" + kErase + "C", "AC"},
    {"BackspaceOnEmptyLine", 20, false, "\b\bA\r", "A", "A", "A"},
    // Upper-casing turns a-z into A-Z before the test and the echo.
    {"UpperCase", 20, true, "abc xyz-9\r", "ABC XYZ-9", "ABC XYZ-9", "ABC XYZ-9"},
    {"NoUpperCase", 20, false, "abc\r", "abc", "abc", "abc"},
    // Codes above 126 and control codes other than the five keys are refused.
    {"HighAndControlCodesRefused", 20, true, "a\x7F\x80\xE9\xFF\x01\x1B\x0A\x07" "b\r", "AB", "AB",
     "AB"},
};

class EditorCaseTest : public TermTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(EditorCaseTest, ReturnsSendsAndShows) {
  const EditorCase& c = GetParam();
  Start(EmulationMode::Ansi);
  console.PushText(c.keys);
  const std::string line = InputLine(c.maxLength, c.upperCase);
  EXPECT_EQ(Visible(line), Visible(c.result));
  EXPECT_EQ(Visible(Sent()), Visible(c.sent));
  EXPECT_EQ(Visible(platform::ScreenRowText(1)), Visible(c.screen));
  // The cursor stands where the caller's does: after the echoed text.
  EXPECT_EQ(platform::CursorRow(), 1);
  EXPECT_EQ(platform::CursorColumn(), static_cast<int>(c.result.size()) + 1);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditorCaseTest, ::testing::ValuesIn(kEditorCases),
                         [](const ::testing::TestParamInfo<EditorCase>& info) {
                           return std::string(info.param.name);
                         });

using LineInputTest = TermTest;

// The caller's keys come through the FOSSIL driver and are edited alike.
TEST_F(LineInputTest, CallerKeysAreEditedLikeLocalOnes) {
  Start(EmulationMode::Ansi);
  fossil.QueueInput("ab\bc\r");
  EXPECT_EQ(InputLine(10, true), "AC");
  EXPECT_EQ(Visible(Sent()), Visible("AB" + kErase + "C"));
  EXPECT_EQ(platform::ScreenRowText(1), "AC");
  EXPECT_EQ(fossil.InputLeft(), 0u);
}

// The echo mask stands in for every typed character on both sides; BS
// still erases one position and the text comes back as typed.
TEST_F(LineInputTest, EchoMaskOnBothSides) {
  Start(EmulationMode::Ansi);
  doorSession.echoChar = '*';
  console.PushText("se\bcret\r");
  EXPECT_EQ(InputLine(20, false), "scret");
  EXPECT_EQ(Visible(Sent()), Visible("**" + kErase + "****"));
  EXPECT_EQ(platform::ScreenRowText(1), "*****");
  EXPECT_EQ(platform::CursorColumn(), 6);
}

// A cursor or function key reaches the editor as its scan code alone,
// taken as an ordinary character when the accepted set holds it.
TEST_F(LineInputTest, ExtendedKeysTypeTheirScanCodes) {
  Start(EmulationMode::Ansi);
  console.PushKey('A');
  console.PushExtendedKey(72);  // Up: 'H'
  console.PushExtendedKey(80);  // Down: 'P'
  console.PushExtendedKey(133);  // F11: code 133, not in the set
  console.PushKey('\r');
  EXPECT_EQ(InputLine(20, false), "AHP");
  EXPECT_EQ(Sent(), "AHP");
  EXPECT_EQ(platform::ScreenRowText(1), "AHP");
}

// A narrowed accepted set refuses what it does not hold; the control keys
// still work.
TEST_F(LineInputTest, AcceptedSetIsValidChars) {
  Start(EmulationMode::Ansi);
  doorSession.validChars = "0123456789";
  console.PushText("1a2 B3\b4\r");
  EXPECT_EQ(InputLine(20, true), "124");
  EXPECT_EQ(Visible(Sent()), Visible("123" + kErase + "4"));
}

// Only the first 250 characters of validChars join the five control keys.
TEST_F(LineInputTest, AcceptedSetIsCutAt255) {
  Start(EmulationMode::Ansi);
  std::string set(250, 'x');
  set += "y";
  doorSession.validChars = set;
  console.PushText("xyx\r");
  EXPECT_EQ(InputLine(20, false), "xx");
}

// A preset text is the starting line: not echoed, returned on CR, editable,
// and gone afterwards.
TEST_F(LineInputTest, PresetIsReturnedOnReturnAndEmptied) {
  Start(EmulationMode::Ansi);
  doorSession.presetInput = "PRESET";
  console.PushText("\r");
  EXPECT_EQ(InputLine(20, false), "PRESET");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(platform::ScreenRowText(1), "");
  EXPECT_TRUE(doorSession.presetInput.View().empty());

  // The next line starts empty.
  console.PushText("N\r");
  EXPECT_EQ(InputLine(20, false), "N");
}

TEST_F(LineInputTest, PresetIsEditedFromItsEnd) {
  Start(EmulationMode::Ansi);
  doorSession.presetInput = "AB CD";
  console.PushText("\x19X\r");
  EXPECT_EQ(InputLine(20, false), "ABX");
  EXPECT_EQ(Visible(Sent()), Visible(Times(3, kErase) + "X"));
}

// A preset longer than maxLength is cut to it, and the line is then full.
TEST_F(LineInputTest, PresetLongerThanMaxLengthIsCut) {
  Start(EmulationMode::Ansi);
  doorSession.presetInput = "ABCDEFGHIJ";
  console.PushText("K\t\r");
  EXPECT_EQ(InputLine(5, false), "ABCDE");
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(doorSession.presetInput.View().empty());
}

// A maxLength above 80 is taken as 80.
TEST_F(LineInputTest, MaxLengthAbove80IsTakenAs80) {
  Start(EmulationMode::Ansi);
  std::string typed;
  for (int i = 0; i < 85; ++i) typed.push_back(static_cast<char>('A' + i % 26));
  console.PushText(typed + "\t\r");
  const std::string line = InputLine(200, false);
  EXPECT_EQ(line, typed.substr(0, 80));
  EXPECT_EQ(Sent(), typed.substr(0, 80));
}

// Ctrl-X on a full line of 80 erases every character; the erase sequence
// of 240 bytes fits the 255 of one write.
TEST_F(LineInputTest, CtrlXOnEightyCharacters) {
  Start(EmulationMode::Ansi);
  const std::string typed(80, 'Q');
  console.PushText(typed + "\x18\r");
  EXPECT_EQ(InputLine(80, false), "");
  EXPECT_EQ(Sent(), typed + Times(80, "\b") + Times(80, " ") + Times(80, "\b"));
}

// The carrier goes while the caller types; the replaced handler only marks
// the caller off line, so the editor must leave by itself.
bool handlerCalled = false;
void MarkOffLine() {
  handlerCalled = true;
  doorSession.online = false;
}

// A refused key that arrives after the carrier went ends the editor at
// once: that key is dropped and the keys behind it stay unread.
TEST_F(LineInputTest, OffLineAfterRefusedKeyReturnsAtOnce) {
  Start(EmulationMode::Ansi);
  handlerCalled = false;
  doorSession.hooks.carrierLostHandler = MarkOffLine;
  // Each key's turn of the key wait looks at the carrier once: it is gone
  // on the third.
  fossil.DropCarrierAfterStatusCalls(2);
  console.PushText("AB\x01" "C\r");
  EXPECT_EQ(InputLine(20, false), "AB");
  EXPECT_TRUE(handlerCalled);
  EXPECT_EQ(Sent(), "AB");
  EXPECT_EQ(console.KeysLeft(), 2u);
}

// An accepted key that comes with the loss of the carrier is still taken.
TEST_F(LineInputTest, OffLineAfterAcceptedKeyReturnsWithIt) {
  Start(EmulationMode::Ansi);
  handlerCalled = false;
  doorSession.hooks.carrierLostHandler = MarkOffLine;
  fossil.DropCarrierAfterStatusCalls(2);
  console.PushText("ABC\r");
  EXPECT_EQ(InputLine(20, false), "ABC");
  EXPECT_TRUE(handlerCalled);
  EXPECT_EQ(Sent(), "ABC");
  EXPECT_EQ(console.KeysLeft(), 1u);
}

// On a full line a refused character after the loss ends the editor too.
TEST_F(LineInputTest, OffLineOnFullLine) {
  Start(EmulationMode::Ansi);
  doorSession.hooks.carrierLostHandler = MarkOffLine;
  fossil.DropCarrierAfterStatusCalls(3);
  console.PushText("ABCX\r");
  EXPECT_EQ(InputLine(3, false), "ABC");
  EXPECT_EQ(console.KeysLeft(), 1u);
}

// A local door session echoes on the local screen only.
TEST_F(LineInputTest, LocalCallerGetsLocalEchoOnly) {
  StartLink(0, 0, "SYSOP", "SYSOP", 3600, EmulationMode::Plain, 0);
  fossil.ClearRecord();
  console.PushText("ok\bK\r");
  EXPECT_EQ(InputLine(10, true), "OK");
  EXPECT_EQ(platform::ScreenRowText(1), "OK");
  EXPECT_TRUE(fossil.calls.empty());
}

// The editor echoes at the cursor, wherever the prompt left it.
TEST_F(LineInputTest, EchoFollowsThePrompt) {
  Start(EmulationMode::Ansi);
  platform::SetCursor(30, 10);
  platform::SetTextAttribute(0x1E);
  console.PushText("ab\b\r");
  EXPECT_EQ(InputLine(10, false), "a");
  EXPECT_EQ(platform::CellCharacter(30, 10), 'a');
  EXPECT_EQ(platform::CellAttribute(30, 10), 0x1E);
  // The erased position is a blank in the prompt's colours.
  EXPECT_EQ(platform::CellCharacter(31, 10), ' ');
  EXPECT_EQ(platform::CellAttribute(31, 10), 0x1E);
  EXPECT_EQ(platform::CursorColumn(), 31);
}

}  // namespace
