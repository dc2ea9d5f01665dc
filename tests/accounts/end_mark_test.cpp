// What stands after a Ctrl-Z is never destroyed: a delivered list with
// entries after its mark is merged up to the mark and kept under another
// name, and the sysop hears of every list that carries such entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "accounts/recovery_reports.h"
#include "recovery_fixture.h"
#include "take_steps.h"
#include "tests/support/scratch_dir.h"

namespace {

using accounts_test::events;
using accounts_test::TakeAndSettle;

class EndMark : public accounts_test::RecoveryTest {};

TEST_F(EndMark, ADeliveredListWithEntriesAfterItsMarkIsKept) {
  const std::string withMore = "NEW0001\r\n\x1A" "NEW0002\r\n";
  const struct {
    const char* what;
    std::string delivered;
    const char* existingEof;  // a ZUNA10.EOF already there, or nullptr
    const char* keptAs;       // where the delivered file is kept, or nullptr
  } cases[] = {
      {"entries after the mark", withMore, nullptr, "ZUNA10.EOF"},
      {"an earlier kept file is not overwritten", withMore, "older\r\n", "ZUNA10.E01"},
      {"only line ends after the mark", "NEW0001\r\n\x1A\r\n\x1A", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"ACTIVE10.DAT", "ZUNA10.EOF", "ZUNA10.E01"}) std::remove(name);
    events.clear();
    EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "OLD0001\r\n"));
    EXPECT_TRUE(doortest::WriteBytes("ZUNA10.TXT", c.delivered));
    if (c.existingEof != nullptr) {
      EXPECT_TRUE(doortest::WriteBytes("ZUNA10.EOF", c.existingEof));
    }
    MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
    EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), "OLD0001\r\nNEW0001\r\n");
    EXPECT_FALSE(doortest::PathExists("ZUNA10.TXT"));
    if (c.existingEof != nullptr) {
      EXPECT_EQ(doortest::ReadBytes("ZUNA10.EOF"), c.existingEof);
    }
    if (c.keptAs != nullptr) {
      EXPECT_EQ(doortest::ReadBytes(c.keptAs), c.delivered);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].what, RecoveryEventKind::DeliveredKept);
      EXPECT_NE(events[0].text.find(c.keptAs), std::string::npos) << events[0].text;
    } else {
      EXPECT_FALSE(doortest::PathExists("ZUNA10.EOF"));
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST_F(EndMark, EveryRewriteOfAListWithEntriesAfterItsMarkIsReported) {
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "A\r\nB\r\n\x1A" "C\r\n"));
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("A")));
  EXPECT_TRUE(doortest::WriteBytes("ZUNA10.TXT", "D\r\n"));
  MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
  EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), "B\r\nD\r\n\x1A" "C\r\n");
  ASSERT_EQ(events.size(), 2u);
  for (const RecoveryEvent& event : events) EXPECT_EQ(event.what, RecoveryEventKind::TailKept);
  // A list that only ends in a mark has nothing to report.
  events.clear();
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "A\r\nB\r\n\x1A"));
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("A")));
  EXPECT_TRUE(events.empty());
}

}  // namespace
