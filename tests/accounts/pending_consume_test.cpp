// A consume in two steps: the ID is out of the list at once, but the backup
// and the lock stay until the upgrade it pays for is written, and a stop in
// between puts the old list back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "accounts/id_lists.h"
#include "accounts/list_change.h"
#include "common/stop_program.h"
#include "take_steps.h"
#include "tests/support/scratch_dir.h"

namespace {

using accounts_test::LookAndTake;
using accounts_test::SurelyAbsent;
using accounts_test::TakeAndSettle;

const char* const kList = "ACTIVE10.DAT";
const char* const kBackup = "ACTIVE10.BAK";
const std::string kBefore = "1000001\r\n2222222 note\r\n1000003";

using PendingConsumeTest = doortest::ScratchDirTest;

TEST_F(PendingConsumeTest, TakeKeepsTheBackupUntilSettled) {
  EXPECT_TRUE(doortest::WriteBytes(kList, kBefore));
  ASSERT_TRUE(LookAndTake(ListKind::Ten, "2222222"));
  EXPECT_TRUE(CurrentListChange().journalled);
  EXPECT_EQ(doortest::ReadBytes(kList), "1000001\r\n1000003\r\n");
  EXPECT_EQ(doortest::ReadBytes(kBackup), kBefore);
  EXPECT_TRUE(doortest::PathExists("ACTIVE10.JNL"));
  SettleTakenId();
  EXPECT_FALSE(CurrentListChange().open);
  EXPECT_FALSE(doortest::PathExists(kBackup));
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
  EXPECT_EQ(doortest::ReadBytes(kList), "1000001\r\n1000003\r\n");
  // The lock went with the settle: the next consume of the kind goes ahead.
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("1000001")));
  EXPECT_EQ(doortest::ReadBytes(kList), "1000003\r\n");
}

TEST_F(PendingConsumeTest, AnIdNotThereLeavesNothingPending) {
  EXPECT_TRUE(doortest::WriteBytes(kList, kBefore));
  EXPECT_FALSE(LookAndTake(ListKind::Ten, "9999999"));
  EXPECT_FALSE(CurrentListChange().open);
  EXPECT_FALSE(doortest::PathExists(kBackup));
  EXPECT_EQ(doortest::ReadBytes(kList), kBefore);
}

TEST_F(PendingConsumeTest, ALocklessAnswerIsSureAndAFindIsTakenEvenAfterTheListChanged) {
  ASSERT_TRUE(doortest::WriteBytes(kList, kBefore));
  // No list of the kind at all, and an ID the list lacks: surely absent.
  EXPECT_TRUE(SurelyAbsent(ListKind::TwentyFive, "2222222"));
  EXPECT_TRUE(SurelyAbsent(ListKind::Ten, "9999999"));
  EXPECT_FALSE(SurelyAbsent(ListKind::Ten, "2222222"));
  EXPECT_EQ(doortest::ReadBytes(kList), kBefore);
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.LCK"));
  // Another node spends an ID between the look and the take: the list the
  // look read is gone, and the take reads the new one.
  ListLookup look;
  LookUpActiveId(ListKind::Ten, SubscriptionId("2222222"), look);
  EXPECT_EQ(look.answer, LookAnswer::Present);
  ASSERT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("1000001")));
  ASSERT_TRUE(TakeActiveId(look));
  SettleTakenId();
  EXPECT_EQ(doortest::ReadBytes(kList), "1000003\r\n");
  // Nor is a find that another node spent meanwhile taken.
  LookUpActiveId(ListKind::Ten, SubscriptionId("1000003"), look);
  EXPECT_EQ(look.answer, LookAnswer::Present);
  ASSERT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("1000003")));
  EXPECT_FALSE(TakeActiveId(look));
  EXPECT_FALSE(CurrentListChange().open);
  EXPECT_EQ(doortest::ReadBytes(kList), "");
}

TEST_F(PendingConsumeTest, AStopBeforeTheUpgradeBeganPutsTheOldListBack) {
  EXPECT_TRUE(doortest::WriteBytes(kList, kBefore));
  setenv("DOOR_CONSOLE", "none", 1);
  // The log line fails with a file error after the ID was taken.
  EXPECT_EXIT(
      {
        if (!LookAndTake(ListKind::Ten, "2222222")) _exit(90);
        StopOnFileError(101, "ZUNA_LOG.TXT");
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(doortest::ReadBytes(kList), kBefore);
  EXPECT_FALSE(doortest::PathExists(kBackup));
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
  // The ID can still be redeemed.
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("2222222")));
}

TEST_F(PendingConsumeTest, AStopAfterTheSettleChangesNothing) {
  EXPECT_TRUE(doortest::WriteBytes(kList, kBefore));
  setenv("DOOR_CONSOLE", "none", 1);
  EXPECT_EXIT(
      {
        if (!LookAndTake(ListKind::Ten, "2222222")) _exit(90);
        SettleTakenId();
        StopProgram(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(doortest::ReadBytes(kList), "1000001\r\n1000003\r\n");
  EXPECT_FALSE(doortest::PathExists(kBackup));
}

}  // namespace
