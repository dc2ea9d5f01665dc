// ANSI colour codes on the local screen against the code-by-code rule: the
// local attribute less the blink and bold flags is split into a foreground
// and a background, each ";" part is read as a number, taken modulo 256 and
// applied with ApplySgrCode, and the result gets the flags back. Parameters
// of plain digits are read in a quicker way than others, so the table mixes
// both kinds, parts whose numbers only fit when read whole, and empty parts,
// from starting attributes and flags that make the subtraction wrap.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/text_helpers.h"
#include "platform/console.h"
#include "term/local_codes.h"
#include "term_fixture.h"

namespace {

using term_test::TermTest;
using term_test::Visible;

const char* const kParameters[] = {
    "", "0", "1", "4", "5", "7", "8", "30", "37", "40", "47", "38", "48", "2", "9",
    ";", ";;", ";1", "1;", "1;33;44", "0;1;5;30;47", "33;1", "5;44;0;31", "7;1", "8;5;1",
    "30;31;32;33;34;35;36;37;40;41;42;43;44;45;46;47",
    "256", "257", "286", "300", "0000000031", "000000033", "999999999",  // modulo 256
    "1000000031", "4294967327", "99999999999",                          // more than nine digits
    "?5", "+5", "-1", " 5", "$1F", "1;?;5", "1;3 3", "5x", "1:33",      // not plain digits
};

const uint8_t kAttributes[] = {0x07, 0x00, 0x1E, 0x0F, 0x70, 0x8F, 0xF0, 0x88, 0x7F, 0xFF};

// The attribute and flags the rule gives, part by part.
struct Expected {
  uint8_t attribute;
  bool bold;
  bool blink;
};

Expected ByTheRule(uint8_t attribute, bool bold, bool blink, std::string_view parameters) {
  if (blink) attribute = static_cast<uint8_t>(attribute - 128);
  if (bold) attribute = static_cast<uint8_t>(attribute - 8);
  uint8_t foreground = attribute % 16;
  uint8_t background = attribute / 16;
  doorSession.boldOn = bold;
  doorSession.blinkOn = blink;
  size_t start = 0;
  for (;;) {
    const size_t semicolon = parameters.find(';', start);
    const std::string_view part = parameters.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start);
    ApplySgrCode(static_cast<uint8_t>(TextNumber(part)), foreground, background);
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  const int value = background * 16 + foreground + (doorSession.boldOn ? 8 : 0) + (doorSession.blinkOn ? 128 : 0);
  return Expected{static_cast<uint8_t>(value), doorSession.boldOn, doorSession.blinkOn};
}

class ColorCodesTest : public TermTest {};

TEST_F(ColorCodesTest, EveryParameterTextGivesWhatTheRuleGives) {
  Start(EmulationMode::Ansi);
  platform::SetCursor(1, 1);
  std::string sent;
  for (const char* parameters : kParameters) {
    for (const uint8_t attribute : kAttributes) {
      for (int flags = 0; flags < 4; ++flags) {
        const bool bold = (flags & 1) != 0;
        const bool blink = (flags & 2) != 0;
        const Expected expected = ByTheRule(attribute, bold, blink, parameters);

        platform::SetTextAttribute(attribute);
        doorSession.boldOn = bold;
        doorSession.blinkOn = blink;
        const std::string text = std::string("\x1b[") + parameters + "m";
        WriteAnsi(text, 0);
        sent += text;
        const std::string where = "ESC[" + Visible(parameters) + "m from attribute " + std::to_string(attribute) +
                                  (bold ? " bold" : "") + (blink ? " blink" : "");
        ASSERT_EQ(platform::TextAttribute(), expected.attribute) << where;
        ASSERT_EQ(doorSession.boldOn, expected.bold) << where;
        ASSERT_EQ(doorSession.blinkOn, expected.blink) << where;
      }
    }
  }
  // The caller got every text unchanged, and the screen took none of them
  // as characters.
  EXPECT_EQ(platform::CursorColumn(), 1);
  EXPECT_EQ(platform::CursorRow(), 1);
  EXPECT_EQ(Sent(), sent);
}

// Every code from 0 to 255 on its own and after each other code, read in
// both ways: as plain digits and with a leading "+" (which only the longer
// way reads), from a start that has every field set.
TEST_F(ColorCodesTest, EachCodeAloneAndInPairsReadsTheSameBothWays) {
  Start(EmulationMode::Ansi);
  for (int first = -1; first < 256; ++first) {
    for (int second = 0; second < 256; second += (first < 0 ? 1 : 17)) {
      std::string digits = first < 0 ? "" : std::to_string(first) + ";";
      digits += std::to_string(second);
      std::string signed_ = first < 0 ? "" : "+" + std::to_string(first) + ";";
      signed_ += "+" + std::to_string(second);
      uint8_t results[2];
      bool bolds[2];
      bool blinks[2];
      for (int way = 0; way < 2; ++way) {
        platform::SetTextAttribute(0x9D);
        doorSession.boldOn = true;
        doorSession.blinkOn = true;
        WriteAnsi("\x1b[" + (way == 0 ? digits : signed_) + "m", 0);
        results[way] = platform::TextAttribute();
        bolds[way] = doorSession.boldOn;
        blinks[way] = doorSession.blinkOn;
      }
      ASSERT_EQ(results[0], results[1]) << digits;
      ASSERT_EQ(bolds[0], bolds[1]) << digits;
      ASSERT_EQ(blinks[0], blinks[1]) << digits;
      const Expected expected = ByTheRule(0x9D, true, true, digits);
      ASSERT_EQ(results[0], expected.attribute) << digits;
    }
  }
}

}  // namespace
