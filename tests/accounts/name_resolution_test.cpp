// Names resolved once per operation: links followed to the file they lead
// to, letter-case twins refused by name, and a list shared by two door
// directories through links behaving as one list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "accounts/id_lists.h"
#include "take_steps.h"
#include "accounts/list_files.h"
#include "accounts/list_recovery.h"
#include "accounts/list_journal.h"
#include "platform/dos_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using accounts_test::TakeAndSettle;

using NameResolution = doortest::ScratchDirTest;

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(NameResolution, LinksAreFollowedToTheirLastTarget) {
  ASSERT_EQ(mkdir("shared", 0777), 0);
  ASSERT_EQ(mkdir("door", 0777), 0);
  EXPECT_TRUE(doortest::WriteBytes("shared/LIST.DAT", "A\r\n"));
  // door/ACTIVE10.DAT -> MIDDLE.DAT -> (absolute) shared/LIST.DAT
  ASSERT_EQ(symlink((path() + "/shared/LIST.DAT").c_str(), "door/MIDDLE.DAT"), 0);
  ASSERT_EQ(symlink("MIDDLE.DAT", "door/ACTIVE10.DAT"), 0);
  ASSERT_EQ(symlink("../shared/NOT_YET.DAT", "door/ACTIVE25.DAT"), 0);
  const struct {
    const char* name;
    std::string target;
  } cases[] = {
      {"door/ACTIVE10.DAT", path() + "/shared/LIST.DAT"},
      {"DOOR\\active10.dat", path() + "/shared/LIST.DAT"},  // DOS rules first, then the links
      {"door/ACTIVE25.DAT", path() + "/shared/NOT_YET.DAT"},  // a missing target keeps its leaf
      {"door/NEW.DAT", path() + "/door/NEW.DAT"},
  };
  for (const auto& c : cases) {
    std::string resolved;
    ASSERT_EQ(platform::ResolveFileName(c.name, resolved), 0) << c.name;
    EXPECT_EQ(platform::ShownName(resolved), c.target) << c.name;
    EXPECT_EQ(platform::ShownName(platform::SiblingName(resolved, "X.LCK")),
              c.target.substr(0, c.target.rfind('/') + 1) + "X.LCK")
        << c.name;
  }
  // A create through the missing target makes it, and keeps the link.
  std::string resolved;
  ASSERT_EQ(platform::ResolveFileName("door/ACTIVE25.DAT", resolved), 0);
  platform::DosHandle handle = -1;
  ASSERT_EQ(platform::Files().Create(resolved.c_str(), 0, handle), 0);
  ASSERT_EQ(platform::Files().Close(handle), 0);
  EXPECT_TRUE(doortest::PathExists("shared/NOT_YET.DAT"));
  EXPECT_TRUE(IsLink("door/ACTIVE25.DAT"));
}

TEST_F(NameResolution, LetterCaseTwinsWithoutAnExactNameAreRefusedByName) {
  ASSERT_EQ(mkdir("Data", 0777), 0);
  ASSERT_EQ(mkdir("data", 0777), 0);
  EXPECT_TRUE(doortest::WriteBytes("active10.dat", "A\r\n"));
  EXPECT_TRUE(doortest::WriteBytes("Active10.dat", "B\r\n"));
  EXPECT_TRUE(doortest::WriteBytes("EXACT.DAT", ""));
  EXPECT_TRUE(doortest::WriteBytes("exact.dat", ""));
  const struct {
    const char* name;
    uint16_t error;
    std::string conflict;
  } cases[] = {
      {"ACTIVE10.DAT", 2, "Active10.dat and active10.dat"},
      {"DATA\\USERS.DAT", 3, "Data and data"},
      {"EXACT.DAT", 0, ""},  // the exact name is no conflict
  };
  for (const auto& c : cases) {
    std::string resolved;
    std::string conflict;
    EXPECT_EQ(platform::ResolveFileName(c.name, resolved, &conflict), c.error) << c.name;
    EXPECT_EQ(conflict, c.conflict) << c.name;
    // The file calls refuse the name the same way.
    platform::DosHandle handle = -1;
    const uint16_t opened = platform::Files().Open(c.name, platform::kOpenRead, handle);
    if (c.error != 0) {
      EXPECT_EQ(opened, c.error) << c.name;
    } else {
      EXPECT_EQ(opened, 0) << c.name;
      platform::Files().Close(handle);
    }
  }
  // A consume finds the list refused and changes neither twin.
  setenv("DOOR_CONSOLE", "none", 1);
  EXPECT_EXIT(TakeAndSettle(ListKind::Ten, SubscriptionId("A")), ::testing::ExitedWithCode(2),
              "Active10.dat and active10.dat");
  EXPECT_EQ(doortest::ReadBytes("active10.dat"), "A\r\n");
  EXPECT_EQ(doortest::ReadBytes("Active10.dat"), "B\r\n");
}

TEST_F(NameResolution, AResolvedNameIsTakenAsItIsHoweverLong) {
  // The door directory's own path is longer than any DOS name may be.
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  ASSERT_EQ(mkdir(deep.substr(0, 60).c_str(), 0777), 0);
  ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "A\r\nB\r\n"));
  EXPECT_TRUE(doortest::WriteBytes("ZUNA10.TXT", "C\r\n"));
  MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("A")));
  EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), "B\r\nC\r\n");
  EXPECT_FALSE(doortest::PathExists("ZUNA10.TXT"));
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.BAK"));
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.JNL"));
}

TEST_F(NameResolution, TheRewriteWritesTheFileItRenamedNotATwin) {
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "A\r\nB\r\n"));
  EXPECT_TRUE(doortest::WriteBytes("active10.dat", "A\r\nC\r\n"));
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("A")));
  EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), "B\r\n");
  EXPECT_EQ(doortest::ReadBytes("active10.dat"), "A\r\nC\r\n");
}

// Two door directories whose lists link to one shared file.
class SharedList : public doortest::ScratchDirTest {
 protected:
  void SetUp() override {
    doortest::ScratchDirTest::SetUp();
    ASSERT_EQ(mkdir("shared", 0777), 0);
    EXPECT_TRUE(doortest::WriteBytes("shared/ACTIVE10.DAT", "A\r\nB\r\n\x1Atail"));
    for (const char* node : {"node1", "node2"}) {
      ASSERT_EQ(mkdir(node, 0777), 0);
      ASSERT_EQ(symlink("../shared/ACTIVE10.DAT", (std::string(node) + "/ACTIVE10.DAT").c_str()), 0);
    }
  }
  void In(const char* node) { ASSERT_EQ(chdir((path() + "/" + node).c_str()), 0); }
};

TEST_F(SharedList, BothDirectoriesNameTheSameFiles) {
  In("node1");
  const ListFiles one = ResolveListFiles(ListKind::Ten);
  In("node2");
  const ListFiles two = ResolveListFiles(ListKind::Ten);
  EXPECT_EQ(one.list, two.list);
  EXPECT_EQ(one.lock, two.lock);
  EXPECT_EQ(one.backup, two.backup);
  EXPECT_EQ(one.journal, two.journal);
  EXPECT_EQ(platform::ShownName(one.lock), path() + "/shared/ACTIVE10.LCK");

  // The lock taken from node 1 is the lock that node 2 would wait for.
  In("node1");
  ListLock lock = LockListFile(ResolveListFiles(ListKind::Ten).lock);
  const int fd = open((path() + "/shared/ACTIVE10.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK) << "no lock held on the shared lock file";
  close(fd);
  UnlockList(lock);
}

TEST_F(SharedList, AnIdSpentThroughOneLinkIsGoneThroughTheOther) {
  In("node1");
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("A")));
  In("node2");
  EXPECT_FALSE(TakeAndSettle(ListKind::Ten, SubscriptionId("A")));
  EXPECT_TRUE(doortest::WriteBytes("ZUNA10.TXT", "NEW0001\r\n"));
  MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
  In("node1");
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("NEW0001")));
  // Every rewrite replaced the target and kept both links; nothing was
  // left beside the links.
  for (const char* node : {"node1", "node2"}) {
    EXPECT_TRUE(IsLink(path() + "/" + node + "/ACTIVE10.DAT")) << node;
  }
  EXPECT_EQ(doortest::ReadBytes(path() + "/shared/ACTIVE10.DAT"), "B\r\n\x1Atail");
  for (const char* leaf : {"ACTIVE10.BAK", "ACTIVE10.LCK", "ACTIVE10.JNL"}) {
    EXPECT_FALSE(doortest::PathExists(path() + "/node1/" + leaf)) << leaf;
    EXPECT_FALSE(doortest::PathExists(path() + "/node2/" + leaf)) << leaf;
  }
}

TEST_F(SharedList, ARedemptionCutShortOnOneNodeIsSettledFromTheOther) {
  // Node 1 took B and was killed before the upgrade: the journal and the
  // backup stand beside the shared list.
  // (Kept for the life of the program: the stop's handler knows of it.)
  In("node1");
  ASSERT_TRUE(accounts_test::LookAndTake(ListKind::Ten, "B"));
  accounts_test::LeaveTakenAsKilled();
  ASSERT_TRUE(doortest::PathExists(path() + "/shared/ACTIVE10.JNL"));
  In("node2");
  RecoverIdLists();
  EXPECT_EQ(doortest::ReadBytes(path() + "/shared/ACTIVE10.DAT"), "A\r\nB\r\n\x1Atail");
  EXPECT_FALSE(doortest::PathExists(path() + "/shared/ACTIVE10.JNL"));
  EXPECT_FALSE(doortest::PathExists(path() + "/shared/ACTIVE10.BAK"));
  EXPECT_TRUE(TakeAndSettle(ListKind::Ten, SubscriptionId("B")));
}

}  // namespace
