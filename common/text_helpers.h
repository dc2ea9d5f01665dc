// Small text operations shared by every subsystem. Texts are byte strings;
// where a rule below says so, results keep to the 255 characters of the old
// length-prefixed strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The longest text the old length-prefixed strings could hold.
constexpr int kMaxTextLength = 255;

// The path with a backslash appended unless it already ends with one; the
// empty path becomes "\".
std::string WithTrailingBackslash(std::string_view path);

// Exactly `width` characters: padded with blanks on the right, or cut to its
// first `width`. The width is taken within 0 to 255.
std::string FitText(std::string_view text, int width);

// The text followed by blanks up to `width` characters (at most 255); a text
// of that width or longer comes back unchanged, never cut.
std::string PadRight(std::string_view text, int width);

// `count` copies of the text one after another, cut to 255 characters after
// each copy; empty when count is 0 or less.
std::string RepeatText(int16_t count, std::string_view text);

// True when the character occurs anywhere in the text.
bool CharInSet(char ch, std::string_view text);

// The number in decimal, with a leading "-" when negative and no blanks.
std::string NumberText(int32_t value);

// NumberText with a "0" in front when that text is a single character:
// 5 gives "05", 12 gives "12", 123 gives "123", -5 gives "-5".
std::string TwoDigitText(int32_t value);

// The text with a-z turned into A-Z; every other byte unchanged.
std::string UpperText(std::string_view text);

// The text read as a 32-bit signed number: leading blanks skipped, then an
// optional "+" or "-", then decimal digits, or "$" and hexadecimal digits
// (either letter case), running to the end of the text. Anything else gives
// 0: an empty text, a sign or "$" with no digits after it, any other
// character (a trailing blank included), or a value outside -2147483648 to
// 2147483647. The sign applies to a hexadecimal value too ("-$10" is -16),
// and a hexadecimal value is a magnitude, not a bit pattern ("$FFFFFFFF" is
// out of range, "-$80000000" is the lowest number).
int32_t TextNumber(std::string_view text);

// The text with every blank (code 32) removed.
std::string RemoveBlanks(std::string_view text);
