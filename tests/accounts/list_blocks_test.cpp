// The one-sweep checks of a block of list lines. They are written for the
// compiler's vector code, which reads a block in pieces of many bytes and
// then finishes its last bytes one at a time; the cases put every finding
// at the start, inside a piece and in the last bytes of blocks of several
// lengths, so that a sweep that misses a piece's edge or its tail fails.
#include <gtest/gtest.h>

#include <string>

#include "accounts/list_blocks.h"

namespace {

// Lines of seven digits and CR LF, `lines` of them: 9 bytes a line, so the
// blocks' lengths fall on every remainder of the vector's width.
std::string PlainLines(int lines) {
  std::string bytes;
  for (int i = 0; i < lines; ++i) bytes += std::to_string(1000000 + i) + "\r\n";
  return bytes;
}

bool Plain(const std::string& bytes, size_t longest) { return LinesArePlain(bytes.data(), bytes.size(), longest); }

TEST(ListBlocks, PlainLinesOfEveryLengthArePlain) {
  for (int lines = 1; lines <= 40; ++lines) {
    SCOPED_TRACE(lines);
    EXPECT_TRUE(Plain(PlainLines(lines), 7));
    EXPECT_TRUE(Plain(PlainLines(lines), 255));
  }
  EXPECT_TRUE(Plain("", 7));
}

TEST(ListBlocks, AFaultAnywhereInTheBlockIsFound) {
  const struct {
    const char* what;
    char byte;  // put in place of one digit
  } faults[] = {
      {"a Ctrl-Z", 0x1A},
      {"a CR before no LF", '\r'},
      {"an LF after no CR", '\n'},
  };
  for (const auto& fault : faults) {
    for (int lines = 1; lines <= 40; ++lines) {
      const std::string block = PlainLines(lines);
      // Every digit's place: the block's first bytes, the middle of a
      // vector piece, its edges and the last bytes of the block.
      for (size_t at = 0; at < block.size(); ++at) {
        if (block[at] == '\r' || block[at] == '\n') continue;
        std::string faulty = block;
        faulty[at] = fault.byte;
        SCOPED_TRACE(std::string(fault.what) + " at " + std::to_string(at) + " of " + std::to_string(block.size()));
        EXPECT_FALSE(Plain(faulty, 255));
        EXPECT_FALSE(Plain(faulty, 7));
      }
    }
  }
}

TEST(ListBlocks, ALineLongerThanTheLongestIsNotPlain) {
  const struct {
    size_t longest;
    size_t length;
    bool plain;
  } cases[] = {
      {7, 7, true},     {7, 8, false},     {63, 63, true},   {63, 64, false},   {127, 127, true},
      {127, 128, false}, {255, 255, true}, {255, 256, false}, {255, 300, false},
  };
  for (const auto& c : cases) {
    for (const int before : {0, 1, 13}) {
      for (const int after : {0, 1, 13}) {
        SCOPED_TRACE(std::to_string(c.length) + " characters, longest " + std::to_string(c.longest) + ", " +
                     std::to_string(before) + " lines before, " + std::to_string(after) + " after");
        const std::string block = PlainLines(before) + std::string(c.length, '7') + "\r\n" + PlainLines(after);
        EXPECT_EQ(Plain(block, c.longest), c.plain);
      }
    }
  }
}

TEST(ListBlocks, ALowerCaseLetterAnywhereIsFoundAndNoOtherByteCounts) {
  for (int lines = 1; lines <= 40; ++lines) {
    const std::string block = PlainLines(lines);
    EXPECT_FALSE(HoldsLowerCase(block.data(), block.size())) << lines;
    for (size_t at = 0; at < block.size(); ++at) {
      for (const char letter : {'a', 'm', 'z'}) {
        std::string lower = block;
        lower[at] = letter;
        EXPECT_TRUE(HoldsLowerCase(lower.data(), lower.size())) << letter << " at " << at << " of " << block.size();
      }
    }
  }
  // The neighbours of a to z, and bytes with the high bit set.
  const std::string others = std::string("`{AZ@[") + "\x80\xE1\xFA\xFF";
  EXPECT_FALSE(HoldsLowerCase(others.data(), others.size()));
  const std::string many = PlainLines(30) + others + PlainLines(3);
  EXPECT_FALSE(HoldsLowerCase(many.data(), many.size()));
}

}  // namespace
