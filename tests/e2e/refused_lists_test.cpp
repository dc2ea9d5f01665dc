// A list the door may not change, or cannot read, is refused with its Linux
// path and the cause before anything is spent, never taken for an empty
// list; a missing list still holds nothing. The door's own backup and
// journal are its to remove whatever mode they took from the list. Two
// delivered lists whose names differ only in letter case are both named to
// the sysop and neither is merged or deleted; an ID of theirs is never
// answered as in no list meanwhile. In every case the other list is served.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"
#include "traced_door.h"

namespace e2e {
namespace {

class RefusedLists : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  }

  std::string LogLines() const { return DoorFile("ZUNA_LOG.TXT").substr(kLogHeader.size()); }

  // The run of a caller whose ID is refused: the problem line, nothing spent,
  // and the sysop's report naming the file and the cause.
  void ExpectRefused(const CallEnd& run, const std::string& path, const std::string& cause) const {
    EXPECT_EQ(run.end, 0);
    EXPECT_EQ(run.shown, Shown::Problem) << ShownName(run.shown) << "\n" << run.errors;
    EXPECT_NE(run.errors.find(path), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(cause), std::string::npos) << run.errors;
    ExpectUsersUnchanged();
  }
};

TEST_F(RefusedLists, AReadOnlyListIsRefusedBeforeAnythingIsSpent) {
  const std::string list = bbs.DoorFile("ACTIVE10.DAT");
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "1000009\r\n"));
  ASSERT_TRUE(MakeReadOnly(list));
  ExpectRefused(RunRedemption(Launch(), "1000001"), RealPath(list), "read-only");
  // The delivery waits, told to the sysop, and its ID is not answered as in
  // no list.
  const CallEnd delivered = RunRedemption(Launch(), "1000009");
  ExpectRefused(delivered, RealPath(list), "read-only");
  EXPECT_NE(delivered.errors.find("ZUNA10.TXT is not merged"), std::string::npos) << delivered.errors;
  EXPECT_EQ(DoorFile("ZUNA10.TXT"), "1000009\r\n");
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), kActive10);
  for (const char* name : {"ACTIVE10.BAK", "ACTIVE10.JNL", "ACTIVE10.JNT"}) EXPECT_FALSE(PathExists(bbs.DoorFile(name)));
  // The other list's callers, and IDs in no list, are served as ever.
  EXPECT_EQ(RunRedemption(Launch(), "2500001").shown, Shown::Valid25);
  EXPECT_EQ(RunRedemption(Launch(), "7777777").shown, Shown::Invalid);
  EXPECT_EQ(LogLines(), LogLine("A CALLER", "2500001", "VALID    $25") + LogLine("A CALLER", "7777777", "INVALID"));
  // Writable again, the list is served, the delivery merged.
  ASSERT_EQ(chmod(list.c_str(), 0644), 0);
  EXPECT_EQ(RunRedemption(Launch(), "1000009").shown, Shown::Valid10);
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA10.TXT")));
}

TEST_F(RefusedLists, AReadOnlyBackupAndJournalLeftByAKillAreStillTheDoorsToRemove) {
  const std::string problem = StraceProblem();
  if (!problem.empty()) GTEST_SKIP() << problem;
  for (const bool backupToo : {false, true}) {
    SCOPED_TRACE(backupToo ? "the journal and the backup read-only" : "the journal read-only");
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
    // Killed before the caller's record was written; then the door's files
    // are made read-only, as a copy or a restore may leave them.
    EXPECT_EQ(RunRedemption(Traced(Launch(), bbs.UsersDat(), "write", "signal=KILL", 1), "1000001").shown,
              Shown::Nothing);
    ASSERT_TRUE(MakeReadOnly(bbs.DoorFile("ACTIVE10.JNL")));
    if (backupToo) {
      ASSERT_TRUE(MakeReadOnly(bbs.DoorFile("ACTIVE10.BAK")));
    }
    // The next start settles them all the same: the ID goes back.
    const CallEnd next = RunRedemption(Launch(), "1000001");
    for (const char* name : {"ACTIVE10.BAK", "ACTIVE10.JNL"}) EXPECT_FALSE(PathExists(bbs.DoorFile(name))) << name;
    const std::string undone =
        LogLine("A CALLER", "1000001", "VALID    $10") + LogLine("A CALLER", "1000001", "RETURNED $10");
    if (!backupToo) {
      EXPECT_EQ(next.shown, Shown::Valid10) << ShownName(next.shown) << "\n" << next.errors;
      EXPECT_EQ(LogLines(), undone + LogLine("A CALLER", "1000001", "VALID    $10"));
      continue;
    }
    // The backup was the list: back in its place read-only, it is a list
    // the door may not change, refused until the sysop makes it writable.
    ExpectRefused(next, RealPath(bbs.DoorFile("ACTIVE10.DAT")), "read-only");
    EXPECT_EQ(DoorFile("ACTIVE10.DAT"), kActive10);
    ASSERT_EQ(chmod(bbs.DoorFile("ACTIVE10.DAT").c_str(), 0644), 0);
    EXPECT_EQ(RunRedemption(Launch(), "1000001").shown, Shown::Valid10);
    EXPECT_EQ(LogLines(), undone + LogLine("A CALLER", "1000001", "VALID    $10"));
  }
}

TEST_F(RefusedLists, AListThatIsThereButCannotBeReadIsNoEmptyList) {
  const std::string list = bbs.DoorFile("ACTIVE10.DAT");
  // A name that opens as no file, and (when the tests run as the superuser,
  // whom no permission stops) a list the caller's user may not read.
  ASSERT_EQ(unlink(list.c_str()), 0);
  ASSERT_EQ(mkdir(list.c_str(), 0755), 0);
  for (const char* id : {"1000001", "2500001", "7777777"}) {
    SCOPED_TRACE(id);
    ExpectRefused(RunRedemption(Launch(), id), RealPath(list), "open");
  }
  ASSERT_EQ(rmdir(list.c_str()), 0);
  // A missing list is an empty one: its IDs are nowhere, the other list's
  // are served.
  EXPECT_EQ(RunRedemption(Launch(), "1000001").shown, Shown::Invalid);
  EXPECT_EQ(RunRedemption(Launch(), "2500001").shown, Shown::Valid25);
  EXPECT_FALSE(PathExists(list));
}

TEST_F(RefusedLists, AListTheUserMayNotReadIsRefusedWithItsPath) {
  if (geteuid() != 0) {
    const std::string list = bbs.DoorFile("ACTIVE10.DAT");
    ASSERT_EQ(chmod(list.c_str(), 0), 0);
    ExpectRefused(RunRedemption(Launch(), "1000001"), RealPath(list), "open");
    return;
  }
  // As the superuser the door runs as another user, as a BBS runs it.
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  ASSERT_EQ(std::system(("chmod -R a+rwX " + bbs.DriveC() + " && chmod a+x " + bbs.DriveC() + "/.. " +
                         bbs.DriveC() + "/../..").c_str()),
            0);
  const std::string list = bbs.DoorFile("ACTIVE10.DAT");
  ASSERT_EQ(chmod(list.c_str(), 0), 0);
  DoorLaunch launch = Launch();
  launch.arguments.insert(launch.arguments.begin(),
                          {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", launch.binary});
  launch.binary = "/usr/bin/setpriv";
  for (const char* id : {"1000001", "7777777"}) {
    SCOPED_TRACE(id);
    ExpectRefused(RunRedemption(launch, id), RealPath(list), "open");
  }
  EXPECT_EQ(chmod(list.c_str(), 0644), 0);
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), kActive10);
}

TEST_F(RefusedLists, TwinsOfADeliveredListAreNamedAndLeftAlone) {
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("zuna10.txt"), "1000009\r\n"));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("Zuna10.txt"), "1000008\r\n"));
  // An ID that may stand in them is not answered as in no list.
  const CallEnd delivered = RunRedemption(Launch(), "1000009");
  EXPECT_EQ(delivered.shown, Shown::Problem) << ShownName(delivered.shown);
  for (const char* name : {"zuna10.txt", "Zuna10.txt"}) {
    EXPECT_NE(delivered.errors.find(name), std::string::npos) << delivered.errors;
  }
  EXPECT_NE(delivered.errors.find("neither is merged"), std::string::npos) << delivered.errors;
  EXPECT_EQ(DoorFile("zuna10.txt"), "1000009\r\n");
  EXPECT_EQ(DoorFile("Zuna10.txt"), "1000008\r\n");
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), kActive10);
  ExpectUsersUnchanged();
  // The lists' own IDs are served meanwhile.
  EXPECT_EQ(RunRedemption(Launch(), "1000001").shown, Shown::Valid10);
  EXPECT_EQ(RunRedemption(Launch(), "2500001").shown, Shown::Valid25);
  // Once one of them has the name, it is merged and its IDs redeemed.
  ASSERT_EQ(rename(bbs.DoorFile("zuna10.txt").c_str(), bbs.DoorFile("ZUNA10.TXT").c_str()), 0);
  EXPECT_EQ(RunRedemption(Launch(), "1000009").shown, Shown::Valid10);
  EXPECT_EQ(DoorFile("Zuna10.txt"), "1000008\r\n");
}

}  // namespace
}  // namespace e2e
