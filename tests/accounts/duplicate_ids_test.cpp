// A merge tells the sysop of delivered IDs that stand twice: more than once
// in the delivery, or already in the other kind's list, from which a caller
// could redeem the ID a second time. The merge itself is as delivered, and
// the other list is read without its lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "recovery_fixture.h"
#include "tests/support/held_lock.h"

namespace accounts_test {
namespace {

using doortest::ReadBytes;
using doortest::WriteBytes;

class DuplicateIds : public RecoveryTest {
 protected:
  // The texts of the duplicate reports so far.
  static std::vector<std::string> Reports() {
    std::vector<std::string> texts;
    for (const RecoveryEvent& event : events) {
      if (event.what == RecoveryEventKind::DuplicateIds) texts.push_back(event.text);
    }
    return texts;
  }
};

TEST_F(DuplicateIds, TwiceInTheDeliveryOrAlreadyInTheOtherListIsReportedAndMergedAsDelivered) {
  struct Case {
    const char* what;
    std::string list25;  // empty: no ACTIVE25.DAT
    std::string delivered;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"nothing stands twice", "2500001\r\n", "1000004\r\n1000005\r\n", {}},
      {"one ID in the other list", "2500001\r\n2222222\r\n", "1000004\r\n2222222\r\n",
       {"ZUNA10.TXT: 1 delivered ID already stands in ACTIVE25.DAT and could be redeemed "
        "from either list: 2222222."}},
      {"twice in the delivery", "2500001\r\n", "1000004\r\n1000005\r\n1000004\r\n1000004\r\n",
       {"ZUNA10.TXT: 1 ID stands more than once in the delivery: 1000004."}},
      // The first three in ID order, then the count; the delivery's lines end
      // every way the door reads, and the other list's entries are the first
      // 7 characters of its lines.
      {"many of both", "3000001 paid\r\n3000002\n3000003\r3000004\r\n3000005\r\n",
       "3000005\n3000004\r3000003\r\n3000002\r\n3000001\r\n1000004\r\n1000004\r\n1000005\r\n1000005\r\n"
       "1000006\r\n1000006\r\n1000007\r\n1000007\r\n",
       {"ZUNA10.TXT: 4 IDs stand more than once in the delivery: 1000004, 1000005, 1000006 and 1 more.",
        "ZUNA10.TXT: 5 delivered IDs already stand in ACTIVE25.DAT and could be redeemed "
        "from either list: 3000001, 3000002, 3000003 and 2 more."}},
      // Entries are compared as the door compares them: letter case and
      // length count, and nothing after the other list's Ctrl-Z is looked up.
      {"entries differ only as the door tells them apart", "ABC1234\r\n12345\r\n\x1A" "1000004\r\n",
       "abc1234\r\n1234\r\n123456\r\n1000004\r\n", {}},
      {"the other list is missing", "", "2222222\r\n", {}},
      {"a control byte is shown as ?", "2500001\r\n", "AB\x1B" "C\r\nAB\x1B" "C\r\n",
       {"ZUNA10.TXT: 1 ID stands more than once in the delivery: AB?C."}},
      {"a byte-order mark before the other list's first entry", "\xEF\xBB\xBF" "2222222\r\n", "2222222\r\n",
       {"ZUNA10.TXT: 1 delivered ID already stands in ACTIVE25.DAT and could be redeemed "
        "from either list: 2222222."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    std::remove("ACTIVE25.DAT");
    if (!c.list25.empty()) {
      ASSERT_TRUE(WriteBytes("ACTIVE25.DAT", c.list25));
    }
    ASSERT_TRUE(WriteBytes("ACTIVE10.DAT", "1000001\r\n"));
    ASSERT_TRUE(WriteBytes("ZUNA10.TXT", c.delivered));
    MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
    EXPECT_EQ(Reports(), c.reports);
    // Merged as delivered, line ends made CR LF; the other list untouched.
    std::string merged = "1000001\r\n";
    for (const char ch : c.delivered) {
      if (ch == '\r' || ch == '\n') {
        if (merged.back() != '\n') merged += "\r\n";
      } else {
        merged += ch;
      }
    }
    EXPECT_EQ(ReadBytes("ACTIVE10.DAT"), merged);
    EXPECT_FALSE(doortest::PathExists("ZUNA10.TXT"));
    EXPECT_EQ(ReadBytes("ACTIVE25.DAT"), c.list25.empty() ? "<missing>" : c.list25);
  }
}

TEST_F(DuplicateIds, TheOtherListIsReadWithoutItsLock) {
  // Another node holds the $25 list's lock for as long as it likes: the
  // merge of the $10 delivery neither waits for it nor misses the report.
  ASSERT_TRUE(WriteBytes("ACTIVE25.DAT", "2222222\r\n"));
  ASSERT_TRUE(WriteBytes("ZUNA10.TXT", "2222222\r\n"));
  doortest::HeldLock otherNode(path() + "/ACTIVE25.LCK", 0, 1);
  ASSERT_TRUE(otherNode.Held());
  MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
  EXPECT_EQ(ReadBytes("ACTIVE10.DAT"), "2222222\r\n");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("already stands in ACTIVE25.DAT"), std::string::npos);
}

TEST_F(DuplicateIds, ALargeDeliveryAgainstALargeListFindsEveryOneOnce) {
  // Every tenth delivered ID stands in the other list, the lines straddle
  // the blocks the lists are read in, and each is counted once however
  // often it stands there.
  std::string list25;
  std::string delivered;
  char line[16];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(line, sizeof line, "%07d\r\n", 5000000 + i);
    list25 += line;
    if (i % 10 == 0) list25 += line;
  }
  for (int i = 0; i < 10000; ++i) {
    std::snprintf(line, sizeof line, "%07d\r\n", i % 2 == 0 ? 5000000 + i * 5 : 1000000 + i);
    delivered += line;
  }
  ASSERT_TRUE(WriteBytes("ACTIVE25.DAT", list25));
  ASSERT_TRUE(WriteBytes("ZUNA10.TXT", delivered));
  MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
  EXPECT_EQ(ReadBytes("ACTIVE10.DAT"), delivered);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "ZUNA10.TXT: 5000 delivered IDs already stand in ACTIVE25.DAT and could be redeemed from "
                           "either list: 5000000, 5000010, 5000020 and 4997 more."});
}

TEST_F(DuplicateIds, ADeliveryBeyondWhatAMergeLooksThroughIsMergedWholeAndSaysSo) {
  // 16385 IDs, the last one twice and one of them in the other list: the
  // merge brings them all and leaves the looking to the report tool.
  std::string delivered;
  char line[16];
  for (int i = 0; i <= 16384; ++i) {
    std::snprintf(line, sizeof line, "%07d\r\n", 1000000 + i);
    delivered += line;
  }
  delivered += line;
  ASSERT_TRUE(WriteBytes("ACTIVE25.DAT", "1000001\r\n"));
  ASSERT_TRUE(WriteBytes("ZUNA10.TXT", delivered));
  MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
  EXPECT_EQ(ReadBytes("ACTIVE10.DAT"), delivered);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           "ZUNA10.TXT: more than 16384 IDs were delivered, too many for a merge to look through for "
                           "IDs that stand twice; morven --report lists them."});
}

}  // namespace
}  // namespace accounts_test
