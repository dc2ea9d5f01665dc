// A node stopped in the middle of a redemption holds its list's lock, and
// its journal and backup stand beside the list. What stands there is that
// node's to settle: no other start waits for it, and only an operation that
// needs that list waits for its lock. A caller of the other list is served,
// and an ID that the list surely lacks is answered at once, read from the
// list as the stopped node found it.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"
#include "traced_door.h"

namespace e2e {
namespace {

class LiveNode : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    const std::string problem = StraceProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }
};

TEST_F(LiveNode, AStoppedNodesJournalHoldsUpOnlyWhatNeedsItsList) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  DropFile second;
  second.name = TestUserNames().at(2);
  second.userRecord = 2;
  ASSERT_TRUE(bbs.WriteDropFile(second, bbs.DriveC() + "/NODES/2"));
  // Node 2 redeems a $10 ID and stops as it puts the new list on disk: the
  // journal and the backup stand, and it holds the $10 list's lock.
  DoorOnLink stopped;
  ASSERT_TRUE(stopped.Start(Traced(Launch({"C:\\NODES\\2"}), bbs.DoorFile("ACTIVE10.DAT"), "fsync",
                                   "delay_enter=40000000", 1)));
  ASSERT_TRUE(stopped.WaitFor(kContinueQuestion)) << stopped.Received();
  ASSERT_TRUE(stopped.Send("\r"));
  ASSERT_TRUE(stopped.WaitFor(kIdPrompt)) << stopped.Received();
  ASSERT_TRUE(stopped.Send("1000001\r"));
  for (int i = 0; i < 400 && DoorFile("ACTIVE10.DAT") != "1000002\r\n2222222\r\n"; ++i) usleep(50000);
  ASSERT_TRUE(PathExists(bbs.DoorFile("ACTIVE10.JNL")));
  ASSERT_TRUE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));

  // Other nodes start and serve their callers while it stands. Their lock
  // waits are long: any wait for the $10 list would outlast the stop.
  const std::vector<std::string> patient = {"DOOR_LOCK_WAIT=120"};
  const CallEnd twentyFive = RunRedemption(Launch({TestBbs::kDoorArgument}, patient), "2500001");
  EXPECT_EQ(twentyFive.shown, Shown::Valid25) << ShownName(twentyFive.shown) << "\n" << twentyFive.errors;
  const CallEnd unknown = RunRedemption(Launch({TestBbs::kDoorArgument}, patient), "7777777");
  EXPECT_EQ(unknown.shown, Shown::Invalid) << ShownName(unknown.shown) << "\n" << unknown.errors;
  // A $10 ID needs the list: it waits its bound and is told the door is busy.
  const CallEnd ten = RunRedemption(Launch({TestBbs::kDoorArgument}, {"DOOR_LOCK_WAIT=1"}), "1000002");
  EXPECT_EQ(ten.shown, Shown::Busy) << ShownName(ten.shown) << "\n" << ten.errors;
  // All of that while the stopped node still stood in the middle.
  EXPECT_TRUE(PathExists(bbs.DoorFile("ACTIVE10.JNL"))) << "the stopped node's journal was settled under it";
  EXPECT_EQ(DoorFile("ACTIVE10.BAK"), kActive10);
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "2500001", "VALID    $25") +
                                          LogLine("A CALLER", "7777777", "INVALID"));

  // The stopped node never goes on: killed, it leaves its journal to the
  // next start, which puts its ID back; the ID the busy node could not
  // take is still there too.
  ASSERT_GT(stopped.Pid(), 0);
  kill(-stopped.Pid(), SIGKILL);
  stopped.Finish();
  EXPECT_EQ(RunRedemption(Launch(), "1000002").shown, Shown::Valid10);
  EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.JNL")));
  EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000001\r\n2222222\r\n");
  EXPECT_NE(DoorFile("ZUNA_LOG.TXT").find(LogLine("NODE TWO", "1000001", "RETURNED $10")), std::string::npos);
}

}  // namespace
}  // namespace e2e
