// The door's prompts (a key from a set, yes or no, a field, a number) on a
// door session with a remote ANSI caller: what the caller receives, what the
// local screen shows, which keys are taken.
#include "app/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_session.h"
#include "platform/console.h"
#include "tests/support/standin_session.h"
#include "term/color.h"

namespace {

using namespace doortest;

using platform::CellAttribute;
using platform::CellCharacter;
using platform::ScreenRowText;

const std::string kEsc = "\x1b";

TEST(Prompts, ReadKeyFromSetSkipsKeysOutsideTheSetAndEchoesTheOneTaken) {
  StandInSession session;
  ASSERT_EQ(doorSession.status, SessionStatus::Ok);
  session.TakeSent();
  session.Type("xbc");
  EXPECT_EQ(ReadKeyFromSet("ABCDQ", true), 'B');
  // The x leaves no trace; the c waits for the next read.
  EXPECT_EQ(session.TakeSent(), "B\r\n");
  EXPECT_EQ(ScreenRowText(1), "B");
  EXPECT_EQ(session.fossil.InputLeft(), 1u);
  EXPECT_EQ(ReadKeyFromSet("ABCDQ", false), 'C');
  EXPECT_EQ(session.TakeSent(), "");
}

TEST(Prompts, ALocalFunctionKeyCountsAsTheCharacterOfItsScanCode) {
  StandInSession session;
  struct Case {
    uint8_t scanCode;
    const char* keySet;
    char taken;
  };
  const Case cases[] = {
      {81, "ABCDQ", 'Q'},                       // Page Down
      {72, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 'H'},  // Up arrow
  };
  for (const Case& c : cases) {
    session.TakeSent();
    session.console.PushExtendedKey(c.scanCode);
    EXPECT_EQ(ReadKeyFromSet(c.keySet, true), c.taken) << int{c.scanCode};
    EXPECT_EQ(session.TakeSent(), std::string(1, c.taken) + "\r\n");
  }
}

TEST(Prompts, AskYesNoTakesEnterYAndNAndWritesTheAnswerAsAWord) {
  struct Case {
    const char* keys;
    bool yes;
    const char* answer;
    size_t keysLeft;
  };
  const Case cases[] = {
      {"\r", true, "Yes", 0},
      {"y", true, "Yes", 0},
      {"Y", true, "Yes", 0},
      {"n", false, "No", 0},
      {"N", false, "No", 0},
      // Escape, digits and other letters are passed over without a trace.
      {"\x1b" "5q n", false, "No", 0},
      {"0\ry", true, "Yes", 1},
  };
  const std::string question = "Do you wish to continue the process? [Yes]: ";
  for (const Case& c : cases) {
    StandInSession fresh;  // each answer from the start-up colours
    fresh.TakeSent();
    fresh.Type(c.keys);
    EXPECT_EQ(AskYesNo(question), c.yes) << c.keys;
    // The question in light blue, the answer in light cyan.
    EXPECT_EQ(fresh.TakeSent(), kEsc + "[1;34;40m" + question + kEsc + "[1;36;40m" + c.answer + "\r\n") << c.keys;
    EXPECT_EQ(ScreenRowText(1), question + c.answer);
    EXPECT_EQ(CellAttribute(1, 1), 0x09);
    EXPECT_EQ(CellAttribute(static_cast<int>(question.size()) + 1, 1), 0x0B);
    EXPECT_EQ(fresh.fossil.InputLeft(), c.keysLeft) << c.keys;
  }
}

TEST(Prompts, ReadFieldDrawsAWhiteOnBlueFieldAndEndsInWhiteOnBlack) {
  StandInSession session;
  session.TakeSent();
  session.Type("abc\r");
  EXPECT_EQ(ReadField(7), "ABC");
  const std::string blanks(7, ' ');
  const std::string backs(7, '\b');
  EXPECT_EQ(session.TakeSent(),
            kEsc + "[1;37;40m" + kEsc + "[44m" + blanks + backs + blanks + backs + "ABC\r\n" + kEsc + "[40m");
  // Seven blue cells, the typed text in the first three.
  EXPECT_EQ(ScreenRowText(1), "ABC");
  for (int column = 1; column <= 7; ++column) EXPECT_EQ(CellAttribute(column, 1), 0x1F) << column;
  EXPECT_NE(CellAttribute(8, 1), 0x1F);
  EXPECT_EQ(platform::TextAttribute(), 0x0F);
  EXPECT_EQ(doorSession.currentForeground, 15);
  EXPECT_EQ(doorSession.currentBackground, 0);
}

TEST(Prompts, ReadFieldTakesAtMostItsWidthUpperCased) {
  struct Case {
    const char* keys;
    uint8_t width;
    const char* text;
  };
  const Case cases[] = {
      {"\r", 7, ""},
      {"abcdefgh\r", 7, "ABCDEFG"},  // the eighth character is refused
      {"ab1234567\r", 7, "AB12345"},
      {"c:\\rg\\\r", 40, "C:\\RG\\"},
      {"-5\r", 3, "-5"},
      {"1234\r", 3, "123"},
  };
  for (const Case& c : cases) {
    StandInSession fresh;
    fresh.Type(c.keys);
    EXPECT_EQ(ReadField(c.width), c.text) << c.keys;
    EXPECT_EQ(fresh.fossil.InputLeft(), 0u) << c.keys;
    const std::string sent = fresh.TakeSent();
    EXPECT_NE(sent.find(std::string(c.text) + "\r\n"), std::string::npos) << c.keys;
  }
}

TEST(Prompts, AfterReadFieldTheColoursAreWhiteOnBlackWhateverTheyWere) {
  StandInSession session;
  SetColor(0xCE);  // blinking yellow on red
  session.Type("\r");
  ReadField(3);
  EXPECT_EQ(platform::TextAttribute(), 0x0F);
  EXPECT_EQ(doorSession.currentForeground, 15);
  EXPECT_EQ(doorSession.currentBackground, 0);
  EXPECT_FALSE(doorSession.blinkOn);
}

TEST(FieldNumber, ReadsDecimalAndHexadecimalKeptToSixteenBits) {
  struct Case {
    const char* text;
    int16_t value;
  };
  const Case cases[] = {
      {"250", 250},  {" 25", 25}, {"25 ", 0},     {"-5", -5},   {"+7", 7},
      {"$1F", 31},   {"$1f", 31}, {"", 0},        {"ABC", 0},   {"12A", 0},
      {"70000", 4464}, {"65535", -1}, {"-32768", -32768}, {"32768", -32768},
      {"2147483648", 0},  // outside 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(FieldNumber(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
