// The sysop tools' reading of a list: lines split as the door reads them,
// on either side of the blocks the file is read in, with the head kept and
// the length counted; and the compact keys that sets of entries are made of.
#include "accounts/list_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace doortest;

struct Seen {
  std::string head;
  size_t length;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) { *out << '"' << seen.head << "\" of " << seen.length; }

class ListLines : public ::testing::Test {
 protected:
  // The lines of the bytes as the walk gives them, heads of up to `kept`.
  std::vector<Seen> Walk(const std::string& bytes, size_t kept) {
    EXPECT_TRUE(WriteBytes(dir.File("LIST"), bytes));
    std::vector<Seen> lines;
    uint64_t number = 0;
    EXPECT_EQ(WalkListLines(dir.File("LIST"), kept,
                            [&](const ListLine& line) {
                              EXPECT_EQ(line.number, ++number);
                              lines.push_back({std::string(line.head), line.length});
                            }),
              platform::kDosOk);
    return lines;
  }

  ScratchDir dir;
};

TEST_F(ListLines, LinesEndAsTheDoorReadsThem) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Seen> lines;
  } cases[] = {
      {"CR LF, lone LF, lone CR", "A1\r\nB2\nC3\rD4\r\n", {{"A1", 2}, {"B2", 2}, {"C3", 2}, {"D4", 2}}},
      {"a last line without its end", "A1\r\nB2", {{"A1", 2}, {"B2", 2}}},
      {"empty lines are lines", "\r\n\n\rA", {{"", 0}, {"", 0}, {"", 0}, {"A", 1}}},
      {"a CR and an LF apart are two ends", "A\r\rB", {{"A", 1}, {"", 0}, {"B", 1}}},
      {"a byte-order mark at the start is no data", "\xEF\xBB\xBF" "A1\r\n", {{"A1", 2}}},
      {"a Ctrl-Z ends the data", "A1\r\nB2\x1A" "C3\r\n", {{"A1", 2}, {"B2", 2}}},
      {"the head is kept, the length counted", "1234567890\r\n", {{"12345", 10}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.bytes, 5), c.lines) << c.what;
}

TEST_F(ListLines, LinesAcrossTheBlocksAreWhole) {
  // Lines of 9 bytes and one long one put a CR LF, a line's head and a line
  // of more than a block on the edges of the 61440-byte blocks.
  std::string bytes;
  std::vector<Seen> expected;
  for (int i = 0; i < 20000; ++i) {
    std::string entry = std::to_string(1000000 + i);
    bytes += entry + "\r\n";
    expected.push_back({entry.substr(0, 4), 7});
  }
  bytes += std::string(70000, 'L') + "\r\nZ";
  expected.push_back({"LLLL", 70000});
  expected.push_back({"Z", 1});
  EXPECT_EQ(Walk(bytes, 4), expected);
}

TEST_F(ListLines, AFileThatCannotBeReadIsAnsweredNotPassedOver) {
  const auto noLine = [](const ListLine&) { ADD_FAILURE() << "a line of nothing"; };
  EXPECT_EQ(WalkListLines(dir.File("MISSING"), 7, noLine), platform::kDosFileNotFound);
  ASSERT_TRUE(MakeDirectories(dir.File("DIRECTORY")));
  EXPECT_EQ(WalkListLines(dir.File("DIRECTORY"), 7, noLine), platform::kDosAccessDenied);
}

TEST(EntryKeys, KeysSortAsEntriesAndGiveThemBack) {
  // Letter case, length and bytes of every value count; only the first 7
  // bytes are an entry.
  const std::vector<std::string> entries = {"",        "\x01",    "1",       "1234",    std::string("1234\0" "5", 6),
                                            "12345",   "1234567", "ABC1234", "abc1234", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"};
  std::vector<uint64_t> keys;
  for (const std::string& entry : entries) {
    keys.push_back(EntryKey(entry));
    EXPECT_EQ(KeyEntry(keys.back()), entry);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "two entries gave one key";
  EXPECT_EQ(EntryKey("1234567 and more"), EntryKey("1234567"));
}

}  // namespace
