// BoundedText: the cut to N characters, the stored layout, and a length byte
// that a file may carry beyond N.
#include "common/bounded_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(BoundedText, AssignKeepsAtMostNCharacters) {
  struct Case {
    std::string text;
    std::string kept;
  };
  // With N = 5 the rows run below, at and above the limit; 300 is also more than a length byte can
  // count, and the explicit 3 keeps the NUL as a character.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abcde", "abcde"},
      {"abcdef", "abcde"},
      {std::string(300, 'x'), "xxxxx"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BoundedText<5> assigned;
    assigned = c.text;
    EXPECT_EQ(assigned.Text(), c.kept);
    EXPECT_EQ(assigned.Length(), static_cast<int>(c.kept.size()));
    const BoundedText<5> constructed(c.text);
    EXPECT_TRUE(constructed == c.kept);
  }
}

TEST(BoundedText, StoredAsLengthByteThenCharactersWithNothingStaleAfterThem) {
  BoundedText<6> text("abcdef");
  // A shorter text over a full one: the old "cdef" must become zeros, or the comparison of raw
  // bytes fails.
  text.Assign("xy");
  unsigned char bytes[sizeof text];
  std::memcpy(bytes, &text, sizeof text);
  const unsigned char expected[] = {2, 'x', 'y', 0, 0, 0, 0};
  // Seven bytes, one for the length and six for N; memcmp relies on both arrays being that long.
  ASSERT_EQ(sizeof bytes, sizeof expected);
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

TEST(BoundedText, LengthByteAboveNReadsAsN) {
  const unsigned char record[] = {200, 'a', 'b', 'c', 'd'};
  BoundedText<4> text;
  // Copying raw bytes bypasses Assign, so the length 200 arrives uncut.
  std::memcpy(&text, record, sizeof record);
  EXPECT_EQ(text.Length(), 4);
  EXPECT_EQ(text.View(), "abcd");
}

TEST(BoundedText, AssignFromItsOwnCharacters) {
  BoundedText<8> text("abcdefgh");
  // Source and destination overlap, so "cdef" must survive being moved two places down.
  text = text.View().substr(2, 4);
  EXPECT_EQ(text.Text(), "cdef");
}

TEST(BoundedText, EqualityComparesOnlyTheCountedCharacters) {
  BoundedText<8> longer("abcdef");
  longer.Assign("abc");
  const BoundedText<8> fresh("abc");
  EXPECT_TRUE(longer == fresh);
  EXPECT_TRUE(longer == "abc");
  // A shared prefix is not enough: three counted characters equal neither six nor two.
  EXPECT_FALSE(longer == "abcdef");
  EXPECT_FALSE(longer == "ab");
}
