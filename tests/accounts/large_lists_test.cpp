// Lists of several large blocks: runs of lines already as the door writes
// them are copied whole, and everything else goes line by line. Each case
// puts the line that matters on either side of a block's edge, and the
// list after a merge or a consume must be exactly what the line by line
// reading gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "accounts/id_lists.h"
#include "take_steps.h"
#include "tests/support/scratch_dir.h"

namespace {

using accounts_test::TakeAndSettle;

const char* const kList = "ACTIVE10.DAT";
const char* const kDelivered = "ZUNA10.TXT";

using LargeList = doortest::ScratchDirTest;

// Seven-digit entries from `first` on, each ending CR LF: nine bytes a line,
// so that lines straddle the edges of the blocks.
std::string PlainLines(int first, int count) {
  std::string text;
  char entry[16];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(entry, sizeof entry, "%07d\r\n", i);
    text += entry;
  }
  return text;
}

// Enough lines for three blocks and more.
constexpr int kMany = 25000;
// The line that starts before the first block's end and ends after it.
constexpr int kStraddling = 61440 / 9;

TEST_F(LargeList, MergeGivesWhatTheLineByLineReadingGives) {
  struct Case {
    const char* what;
    std::string listBefore;
    std::string delivered;
    std::string listAfter;
  };
  const std::string many = PlainLines(0, kMany);
  const std::string longLine = "L" + std::string(299, 'x');
  // Lines up to 6 bytes before the first block's end.
  const std::string edge = PlainLines(0, kStraddling);
  const Case cases[] = {
      {"plain lines go over as they are", "A\r\n", many, "A\r\n" + many},
      {"a list's open last line is closed first", "A", many, "A\r\n" + many},
      {"a byte-order mark is passed over", "", "\xEF\xBB\xBF" + many, many},
      {"lone LF and CR after the plain lines", "", many + "lo\nx\ry", many + "lo\r\nx\r\ny\r\n"},
      {"a long line after the plain lines is cut", "", many + longLine + "\r\nZ\r\n",
       many + longLine.substr(0, 255) + "\r\nZ\r\n"},
      {"a last line without its end", "", many + "LAST", many + "LAST\r\n"},
      {"a Ctrl-Z after the plain lines ends the data", "", many + "\x1A\x1A", many},
      {"lines of every kind, then plain lines again", "", "a\nb\rc\r\n" + many, "a\r\nb\r\nc\r\n" + many},
      {"a CR LF split by a block's edge", "", edge + "ABCDE\r\n" + many, edge + "ABCDE\r\n" + many},
      {"a lone CR at a block's end", "", edge + "ABCDE\rF\r\n" + many, edge + "ABCDE\r\nF\r\n" + many},
  };
  for (const Case& c : cases) {
    if (c.listBefore.empty()) {
      std::remove(kList);
    } else {
      EXPECT_TRUE(doortest::WriteBytes(kList, c.listBefore));
    }
    EXPECT_TRUE(doortest::WriteBytes(kDelivered, c.delivered));
    MergeDeliveredList(kDelivered, ListKind::Ten);
    EXPECT_TRUE(doortest::ReadBytes(kList) == c.listAfter) << c.what;
    EXPECT_FALSE(doortest::PathExists(kDelivered)) << c.what;
  }
}

TEST_F(LargeList, ConsumeFindsEntriesOnEitherSideOfABlocksEdge) {
  struct Case {
    const char* what;
    std::string before;
    std::string id;
    bool found;
    std::string after;
  };
  const std::string many = PlainLines(0, kMany);
  const auto without = [&](int line) { return PlainLines(0, line) + PlainLines(line + 1, kMany - line - 1); };
  const auto id = [](int line) {
    char text[16];
    std::snprintf(text, sizeof text, "%07d", line);
    return std::string(text);
  };
  const Case cases[] = {
      {"the line across the first edge", many, id(kStraddling), true, without(kStraddling)},
      {"the line before it", many, id(kStraddling - 1), true, without(kStraddling - 1)},
      {"the line after it", many, id(kStraddling + 1), true, without(kStraddling + 1)},
      {"the first line", many, id(0), true, without(0)},
      {"the last line", many, id(kMany - 1), true, without(kMany - 1)},
      {"after a byte-order mark", "\xEF\xBB\xBF" + many, id(0), true, without(0)},
      {"not there", many, "9999999", false, many},
      {"inside a line is no entry", many + "X1234567\r\n", "1234567", false, many + "X1234567\r\n"},
      {"a shorter ID needs a shorter line", many + "ABC\r\n", "AB", false, many + "ABC\r\n"},
      {"a shorter line after the plain lines", many + "AB\r\nC\r\n", "AB", true, many + "C\r\n"},
      {"after a lone LF, line by line", many + "x\n" + id(3) + "\r\n", id(3), true,
       without(3) + "x\r\n"},
      {"a longer line is cut to its entry", many + "1234567 paid\r\n", "1234567", true, many},
      {"after a Ctrl-Z nothing is found", many + "\x1A" + "ZZZ\r\n", "ZZZ", false, many + "\x1A" + "ZZZ\r\n"},
      {"what follows a Ctrl-Z stays", many + "\x1A" + "ZZZ\r\n", id(5), true, without(5) + "\x1A" + "ZZZ\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(doortest::WriteBytes(kList, c.before));
    EXPECT_EQ(TakeAndSettle(ListKind::Ten, SubscriptionId(c.id)), c.found) << c.what;
    EXPECT_TRUE(doortest::ReadBytes(kList) == c.after) << c.what;
  }
}

}  // namespace
