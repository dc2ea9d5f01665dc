// Code page 437 glyphs as UTF-8 and console text as plain lines.
#include "platform/linux/cp437.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

// Checks code page 437 conversion in both directions and the filter that turns console bytes into
// plain UTF-8 lines. Glyph and Plain each start from an empty string that the code under test
// appends to, so a result holds just what that one call produced. Plain also makes a new filter
// for each call, so no line state carries over from one case to the next.
std::string Glyph(uint8_t character) {
  std::string out;
  AppendCp437Glyph(out, character);
  return out;
}

std::string Plain(const std::string& text, bool finish = false) {
  PlainLineFilter filter;
  std::string out;
  for (char character : text) filter.Put(static_cast<uint8_t>(character), out);
  if (finish) filter.FinishLine(out);
  return out;
}

}  // namespace

TEST(Cp437, BoxAndSymbolGlyphsAsUtf8) {
  struct Case {
    uint8_t character;
    const char* utf8;
  };
  const Case cases[] = {
      {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBB, "\u2557"}, {0xB3, "\u2502"}, {0xC4, "\u2500"},
      {0xDA, "\u250C"}, {0xD9, "\u2518"}, {0xDB, "\u2588"}, {0xB0, "\u2591"}, {0x1B, "\u2190"},
      {0x01, "\u263A"}, {0x7F, "\u2302"}, {0x82, "\u00E9"}, {0xE1, "\u00DF"}, {0xFF, "\u00A0"},
      {0x00, " "},      {'A', "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Glyph(c.character), c.utf8) << int(c.character);
}

TEST(Cp437, NoGlyphIsAControlCode) {
  // Whatever bytes a screen holds, drawing it can send the terminal no C0
  // or C1 control and no DEL.
  for (int byte = 0; byte < 256; ++byte) {
    char32_t point = Cp437CodePoint(static_cast<uint8_t>(byte));
    EXPECT_GE(point, U' ') << byte;
    EXPECT_FALSE(point >= 0x7F && point <= 0x9F) << byte;
  }
}

TEST(Cp437, UpperHalfGlyphsMapBackToTheirBytes) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    EXPECT_EQ(Cp437UpperHalfByte(Cp437CodePoint(static_cast<uint8_t>(byte))), byte);
  }
  // -1 means the point has no byte from 0x80 up: 'A' is in the code page but at 0x41, and the euro
  // sign is not in it.
  EXPECT_EQ(Cp437UpperHalfByte(U'A'), -1);
  EXPECT_EQ(Cp437UpperHalfByte(U'\u20AC'), -1);
}

TEST(PlainLineFilter, ConsoleTextBecomesUtf8Lines) {
  struct Case {
    const char* text;
    const char* plain;
  };
  // A lone CR ends a line that has text, but adds nothing at the start of one. Of an escape
  // sequence just the ESC goes; its printable rest stays.
  const Case cases[] = {
      {"Hello\r\nWorld\r\n", "Hello\nWorld\n"},
      {"one\ntwo", "one\ntwo"},
      {"\r\n\r\n", "\n\n"},
      {"Working\rDone\r\n", "Working\nDone\n"},
      {"\rat start", "at start"},
      {"Caf\x82 \xC9\xCD\xBB", "Caf\u00E9 \u2554\u2550\u2557"},
      {"\x1b[31mRed\a\x1b[0m", "[31mRed[0m"},
      {"tab\there\x08!", "tabhere!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plain(c.text), c.plain) << c.text;
}

TEST(PlainLineFilter, FinishingEndsOnlyABegunLine) {
  EXPECT_EQ(Plain("abc", true), "abc\n");
  // The CR has already ended the line, so finishing must not add a second newline.
  EXPECT_EQ(Plain("abc\r", true), "abc\n");
  EXPECT_EQ(Plain("abc\r\n", true), "abc\n");
  EXPECT_EQ(Plain("", true), "");
}
