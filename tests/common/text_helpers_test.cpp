// The shared text helpers at their edges.
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Tables of inputs and expected results pin down the text helpers where a careless change would
// show first: empty text, signs, limits and bytes outside ASCII. No test leaves state for another,
// so they can run in any order. The expectations do not stop a test, so one run reports every
// failing row together with its input. Two limits recur: numbers are signed 32-bit, and text built
// to a width or count is held to 255 characters.
TEST(TextHelpers, TextNumber) {
  struct Case {
    std::string text;
    int32_t value;
  };
  // The range is judged with the sign applied: "-$80000000" is INT32_MIN, but "$80000000" is one
  // past INT32_MAX and reads as 0. Blanks may lead but not trail or follow the sign. A result of 0
  // does not tell a real zero from text that is no number.
  const Case cases[] = {
      {"0", 0},
      {"123", 123},
      {"007", 7},
      {"000000000000000000042", 42},
      {"   42", 42},
      {"+7", 7},
      {"-7", -7},
      {"  -5", -5},
      {"2147483647", INT32_MAX},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"99999999999999999999999", 0},
      {"$10", 16},
      {"$ff", 255},
      {"$Ab", 171},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", 0},
      {"$FFFFFFFF", 0},
      {"-$10", -16},
      {"-$80000000", INT32_MIN},
      {"-$80000001", 0},
      {"+$1F", 31},
      {"$0000000000000FF", 255},
      // Nothing, or nothing after the sign or "$".
      {"", 0},
      {"   ", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"-$", 0},
      // Anything else, anywhere.
      {"12 ", 0},
      {"1 2", 0},
      {"- 5", 0},
      {"--5", 0},
      {"+-5", 0},
      {"$-5", 0},
      {"12a", 0},
      {"$G", 0},
      {"0x10", 0},
      {"1e3", 0},
      {"\t5", 0},
      {"5\r", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextNumber(c.text), c.value) << "text \"" << c.text << "\"";
  }
}

TEST(TextHelpers, NumberTextAndTwoDigitText) {
  struct Case {
    int32_t value;
    std::string number;
    std::string twoDigits;
  };
  // The added zero is for 0 to 9 only: -5 stays "-5", and 123 is not cut to two digits.
  const Case cases[] = {
      {0, "0", "00"},
      {5, "5", "05"},
      {9, "9", "09"},
      {10, "10", "10"},
      {12, "12", "12"},
      {123, "123", "123"},
      {-5, "-5", "-5"},
      {-12, "-12", "-12"},
      {INT32_MAX, "2147483647", "2147483647"},
      {INT32_MIN, "-2147483648", "-2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.number) << c.value;
    EXPECT_EQ(TwoDigitText(c.value), c.twoDigits) << c.value;
    // The number text must read back as the same value, INT32_MIN included.
    EXPECT_EQ(TextNumber(c.number), c.value) << c.value;
  }
}

TEST(TextHelpers, FitTextPadsOrCutsToExactlyTheWidth) {
  struct Case {
    std::string text;
    int width;
    std::string fitted;
  };
  // The width is held to 0 to 255: 300 gives 3 letters and 252 blanks, and -4 gives empty text.
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abc", 3, "abc"},
      {"abcdef", 3, "abc"},
      {"abc", 0, ""},
      {"", 2, "  "},
      {"abc", -4, ""},
      {"abc", 255, "abc" + std::string(252, ' ')},
      {"abc", 300, "abc" + std::string(252, ' ')},
      {std::string(300, 'x'), 255, std::string(255, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitText(c.text, c.width), c.fitted) << "\"" << c.text << "\" to " << c.width;
  }
}

TEST(TextHelpers, PadRightNeverCuts) {
  struct Case {
    std::string text;
    int width;
    std::string padded;
  };
  // The 255 limit bounds the padding, not the text: "x" to 300 gets 254 blanks, while 300
  // characters come back whole.
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abc", 3, "abc"},
      {"abcdef", 3, "abcdef"},
      {"", 0, ""},
      {"", 2, "  "},
      {"abc", -1, "abc"},
      {"x", 300, "x" + std::string(254, ' ')},
      {std::string(300, 'x'), 255, std::string(300, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadRight(c.text, c.width), c.padded) << "\"" << c.text << "\" to " << c.width;
  }
}

TEST(TextHelpers, RepeatTextCutsAt255) {
  struct Case {
    int16_t count;
    std::string text;
    std::string repeated;
  };
  // The loop stops at 256 characters, so the resize drops the last "b": the cut may fall inside a
  // copy.
  std::string abab;
  while (abab.size() < 255) abab += "ab";
  abab.resize(255);
  // A count of zero or less gives empty text, and a single copy is cut too.
  const Case cases[] = {
      {3, "ab", "ababab"},
      {1, "ab", "ab"},
      {0, "ab", ""},
      {-1, "ab", ""},
      {INT16_MIN, "ab", ""},
      {5, "", ""},
      {200, "ab", abab},
      {INT16_MAX, "x", std::string(255, 'x')},
      {2, std::string(200, 'y'), std::string(255, 'y')},
      {1, std::string(300, 'z'), std::string(255, 'z')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RepeatText(c.count, c.text), c.repeated) << c.count << " x \"" << c.text << "\"";
  }
}

TEST(TextHelpers, CharInSet) {
  struct Case {
    char ch;
    std::string set;
    bool found;
  };
  // The explicit length 3 keeps the NUL inside the set; a plain literal would end at "x". A set
  // without one must not match its terminator.
  const Case cases[] = {
      {'a', "abc", true},
      {'c', "abc", true},
      {'d', "abc", false},
      {'A', "abc", false},
      {'a', "", false},
      {'\0', std::string("x\0y", 3), true},
      {'\0', "xy", false},
      {'\xB3', "\xC4\xB3", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharInSet(c.ch, c.set), c.found) << "'" << c.ch << "' in \"" << c.set << "\"";
  }
}

TEST(TextHelpers, UpperTextChangesOnlyAToZ) {
  // The four marks are the direct neighbours of a to z and A to Z, so a range off by one shows.
  EXPECT_EQ(UpperText("abz ABZ 09 `{@[ \x84\xE4\xFF"), "ABZ ABZ 09 `{@[ \x84\xE4\xFF");
  EXPECT_EQ(UpperText(""), "");
}

TEST(TextHelpers, RemoveBlanksRemovesOnlyCode32) {
  EXPECT_EQ(RemoveBlanks("  a b  c "), "abc");
  EXPECT_EQ(RemoveBlanks("a\tb\xFF"), "a\tb\xFF");
  EXPECT_EQ(RemoveBlanks("   "), "");
  EXPECT_EQ(RemoveBlanks(""), "");
}

TEST(TextHelpers, WithTrailingBackslash) {
  struct Case {
    std::string path;
    std::string result;
  };
  // Only a final backslash counts as present, so a slash still gets one after it.
  const Case cases[] = {
      {"", "\\"},
      {"\\", "\\"},
      {"C:", "C:\\"},
      {"C:\\RG", "C:\\RG\\"},
      {"C:\\RG\\", "C:\\RG\\"},
      {"DATA/", "DATA/\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithTrailingBackslash(c.path), c.result) << "\"" << c.path << "\"";
  }
}
