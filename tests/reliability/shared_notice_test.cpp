// The sysop is told when the door's files stand on a file system that other
// machines may share: each run says so on the sysop's screen (standard
// error when headless) for the ID lists and the log, and for USERS.DAT,
// naming the file system as the mount table does, and morven --check lists
// them; a tree on the local disk gets no such word.
#include <gtest/gtest.h>

#include <string>

#include "shared_rounds.h"
#include "shared_volume.h"
#include "tests/support/bbs_files.h"
#include "tools/bbs_tree.h"

namespace reliability {
namespace {

constexpr const char* kListsNote = "NOTE: The ID lists and the log (";
constexpr const char* kUsersNote = "NOTE: USERS.DAT (";
constexpr const char* kOnGluster = " on a fuse.glusterfs file system";
constexpr const char* kSection = "the README's section \"A BBS tree shared by several machines\"";
constexpr const char* kCheckHeading = "\nShared file systems\n";

// morven --check of the round's BBS under a drive C, from its door folder.
CommandResult CheckOn(const std::string& driveC) {
  return RunCommand("cd '" + bbs_tree::DoorFolder(driveC) + "' && DOS_DRIVE_C='" + driveC + "' " + MORVEN_BINARY +
                    " --check 'C:\\DOORS\\MORVEN'");
}

TEST(SharedNotice, EachRunAndTheCheckNameTheSharedFileSystem) {
  const std::string problem = SharedVolumeProblem();
  if (!problem.empty()) GTEST_SKIP() << problem;
  SharedVolume volume(MountMode::CachesOff);
  ASSERT_EQ(volume.problem(), "");
  RoundPlan plan;
  plan.name = "notice";
  NodePlan first;
  first.machine = 0;
  first.id = "1000001";
  NodePlan second = first;
  second.machine = 1;
  second.id = "1000002";
  plan.nodes = {first, second};
  const RoundResult round = RunRound(volume, plan, "notice");
  ASSERT_EQ(round.setupProblem, "");
  ASSERT_EQ(round.runs.size(), 2u);
  for (const NodeRun& run : round.runs) {
    SCOPED_TRACE("machine " + std::to_string(run.machine));
    EXPECT_EQ(run.shown, Outcome::Granted10) << run.errors;
    EXPECT_NE(run.errors.find(kListsNote), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(kUsersNote), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(std::string(") are") + kOnGluster), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(std::string(") is") + kOnGluster), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(kSection), std::string::npos) << run.errors;
    // The place named is this machine's own mount of the door's folder.
    EXPECT_NE(run.errors.find(kListsNote + volume.mount(run.machine) + "/notice/drive_c/DOORS/MORVEN)"), std::string::npos)
        << run.errors;
  }
  const CommandResult check = CheckOn(volume.mount(1) + "/notice/drive_c");
  EXPECT_NE(check.output.find(kCheckHeading), std::string::npos) << check.output;
  EXPECT_NE(check.output.find(std::string("  The ID lists and the log (") + volume.mount(1) + "/notice/drive_c/DOORS/MORVEN) are" +
                              kOnGluster),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find(kSection), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("No problems: a redemption would work."), std::string::npos) << check.output;
}

TEST(SharedNotice, ATreeOnTheLocalDiskGetsNoWord) {
  doortest::TestBbs bbs;
  ASSERT_TRUE(bbs.Made());
  ASSERT_TRUE(bbs.WriteAll(doortest::DropFile{}));
  const CommandResult check = CheckOn(bbs.DriveC());
  EXPECT_NE(check.output.find("No problems: a redemption would work."), std::string::npos) << check.output;
  EXPECT_EQ(check.output.find(kCheckHeading), std::string::npos) << check.output;
  EXPECT_EQ(check.output.find("file system, which other machines may share"), std::string::npos) << check.output;
}

}  // namespace
}  // namespace reliability
