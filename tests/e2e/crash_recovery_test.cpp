// The door killed (SIGKILL, no chance to tidy up) at a chosen system call,
// and the next start putting the lists right by itself: a merge happens
// wholly or not at all, an ID whose upgrade is not on disk goes back, one
// whose upgrade is on disk stays spent, and each repair is reported. The
// kill comes from strace, which stops the door at the n-th call of a kind
// on one file and delivers the signal before the call runs.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "tests/support/system_log_socket.h"
#include "traced_door.h"

namespace e2e {
namespace {

class CrashRecoveryTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    const std::string problem = StraceProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }

  // The door's start, killed at the `when`-th call `call` on the file.
  DoorLaunch KilledAt(const std::string& file, const std::string& call, int when) const {
    return Traced(Launch(), file, call, "signal=KILL", when);
  }

  // A run whose caller answers and types the ID, then finishes.
  int RunTyping(const DoorLaunch& launch, const std::string& id, DoorOnLink& door) {
    EXPECT_TRUE(door.Start(launch));
    EXPECT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received();
    EXPECT_TRUE(door.Send("\r"));
    EXPECT_TRUE(door.WaitFor(kIdPrompt)) << door.Received();
    EXPECT_TRUE(door.Send(id + "\r"));
    return door.Finish();
  }

  void ExpectNoneOfTheRepairFilesLeft() const {
    for (const char* name : {"ACTIVE10.BAK", "ACTIVE10.JNL", "ACTIVE10.JNT", "ACTIVE25.BAK", "ACTIVE25.JNL"}) {
      EXPECT_FALSE(PathExists(bbs.DoorFile(name))) << name;
    }
  }
};

// A delivery of a million IDs, one per line.
std::string Delivery() {
  std::string text;
  text.reserve(9000000);
  for (int n = 3000000; n < 4000000; ++n) text += std::to_string(n) + "\r\n";
  return text;
}

TEST_F(CrashRecoveryTest, AKillInTheMiddleOfAMergeLeavesEveryIdInOnePlace) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  const std::string delivery = Delivery();
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), delivery));
  {
    // The merge writes the list in pieces of 60 KB: killed at the 50th,
    // with a third of the delivery written.
    DoorOnLink door;
    ASSERT_TRUE(door.Start(KilledAt(bbs.DoorFile("ACTIVE10.DAT"), "write", 50)));
    ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received();
    ASSERT_TRUE(door.Send("\r"));
    EXPECT_NE(door.Finish(), 0);
    EXPECT_EQ(door.Received().find(kIdPrompt), std::string::npos) << "the kill came after the merge";
    ASSERT_GT(DoorFile("ACTIVE10.DAT").size(), kActive10.size()) << "the kill came before the merge wrote";
  }
  // The next start undoes the half merge and merges the delivery afresh;
  // the last delivered ID is then there to be redeemed, once.
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  EXPECT_EQ(RunTyping(Launch(), "3999999", door), 0);
  EXPECT_NE(door.Received().find(ScreenFileText("VALID10", true)), std::string::npos) << door.Errors();
  EXPECT_NE(door.Errors().find("the merge of"), std::string::npos) << door.Errors();
  const std::string list = DoorFile("ACTIVE10.DAT");
  EXPECT_TRUE(list == std::string(kActive10) + delivery.substr(0, delivery.size() - 9))
      << "every delivered ID once, after the old list: " << list.size() << " bytes";
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA10.TXT")));
  ExpectNoneOfTheRepairFilesLeft();
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(CrashRecoveryTest, AKillBetweenTheListRewriteAndTheUpgradePutsTheIdBack) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  {
    // Killed as it is about to write the caller's record: the new list
    // without the ID is on disk, and so is the log's VALID line.
    DoorOnLink door;
    EXPECT_NE(RunTyping(KilledAt(bbs.UsersDat(), "write", 1), "1000001", door), 0);
    EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000002\r\n2222222\r\n");
    ExpectUsersUnchanged();
  }
  // The next start gives the ID back and says so, on the local screen and
  // in the system log; the caller can then redeem it, once.
  const uint32_t expiryFrom = ExpiryAfter(0);
  SystemLogSocket systemLog;
  DoorOnLink door;
  if (systemLog.Ready()) door.UseSystemLog(systemLog.Path());
  EXPECT_EQ(RunTyping(Launch(), "1000001", door), 0);
  EXPECT_NE(door.Errors().find("1000001"), std::string::npos) << door.Errors();
  EXPECT_NE(door.Errors().find("back in the list"), std::string::npos) << door.Errors();
  if (systemLog.Ready()) {
    bool logged = false;
    for (const LogMessage& message : systemLog.Messages()) {
      if (message.text.find("ID 1000001") != std::string::npos &&
          message.text.find("back in the list") != std::string::npos) {
        logged = true;
        EXPECT_EQ(message.priority % 8, 4) << "a warning";
      }
    }
    EXPECT_TRUE(logged) << "the recovery is not in the system log";
  }
  EXPECT_NE(door.Received().find(ScreenFileText("VALID10", true)), std::string::npos) << door.Errors();
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000002\r\n2222222\r\n");
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000001", "VALID    $10") +
                                          LogLine("A CALLER", "1000001", "RETURNED $10") +
                                          LogLine("A CALLER", "1000001", "VALID    $10"));
  ExpectNoneOfTheRepairFilesLeft();
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(CrashRecoveryTest, AKillAfterTheUpgradeIsWrittenKeepsTheIdSpent) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  const uint32_t expiryFrom = ExpiryAfter(0);
  {
    // Killed as it puts the written record on disk.
    DoorOnLink door;
    EXPECT_NE(RunTyping(KilledAt(bbs.UsersDat(), "fsync", 1), "1000001", door), 0);
  }
  DoorOnLink door;
  EXPECT_EQ(RunTyping(Launch(), "1000001", door), 0);
  EXPECT_NE(door.Errors().find("stays spent"), std::string::npos) << door.Errors();
  EXPECT_NE(door.Received().find(ScreenFileText("INVALID", true)), std::string::npos) << door.Errors();
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000002\r\n2222222\r\n");
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000001", "VALID    $10") +
                                          LogLine("A CALLER", "1000001", "SPENT    $10") +
                                          LogLine("A CALLER", "1000001", "INVALID"));
  ExpectNoneOfTheRepairFilesLeft();
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

}  // namespace
}  // namespace e2e
