// Lists as multi-node BBSes lay them out: door directories whose lists are
// links to one shared file, names that differ only in letter case, and
// several nodes arriving while one of them merges a large delivery.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// A second door directory, C:\DOORS\<name>, with copies of the door's own
// files (MORVEN.DAT, DOOR.SYS, the screens) and no lists.
bool MakeDoorCopy(const TestBbs& bbs, const std::string& name) {
  const std::string directory = bbs.DriveC() + "/DOORS/" + name;
  if (!MakeDirectories(directory)) return false;
  DIR* door = opendir(bbs.DoorDir().c_str());
  if (door == nullptr) return false;
  bool ok = true;
  while (const dirent* entry = readdir(door)) {
    const std::string file = entry->d_name;
    // rfind from position 0 can match at the start alone, so names beginning with ACTIVE are left
    // out. Each test then puts its own list or link there.
    if (file == "." || file == ".." || file.rfind("ACTIVE", 0) == 0) continue;
    // After a failed copy the && skips the remaining ones, but the loop runs on so that closedir
    // is still reached.
    ok = ok && WriteBytes(directory + "/" + file, ReadBytes(bbs.DoorFile(file)));
  }
  closedir(door);
  return ok;
}

// Entries of a directory, sorted.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order, so the names are sorted to let a test compare them with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// lstat looks at the link itself where stat would follow it, so a link to a missing file counts
// too. A path that isn't there answers false.
bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class SharedListsTest : public DoorTest {
 protected:
  // The copy's directory goes in twice and both must agree: in DOS form as an argument and as the
  // host path.
  DoorLaunch LaunchIn(const std::string& name) const {
    DoorLaunch launch = Launch({"C:\\DOORS\\" + name});
    launch.directory = bbs.DriveC() + "/DOORS/" + name;
    return launch;
  }

  // Runs one caller to the end; answers what the caller received.
  std::string Redeem(const DoorLaunch& launch, const std::string& id, std::string* errors = nullptr) {
    DoorOnLink door;
    // EXPECT rather than ASSERT, because googletest's fatal checks return without a value and
    // can't stand in a function that returns a string.
    EXPECT_TRUE(door.Start(launch));
    ContinueAndEnter(door, id);
    EXPECT_EQ(door.Finish(), 0);
    if (errors != nullptr) *errors = door.Errors();
    return door.Received();
  }
};

TEST_F(SharedListsTest, TwoDoorDirectoriesLinkedToOneListShareItsIds) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  const std::string shared = bbs.DriveC() + "/SHARED";
  ASSERT_TRUE(MakeDirectories(shared));
  ASSERT_TRUE(WriteBytes(shared + "/ACTIVE10.DAT", kActive10));
  for (const char* node : {"NODE1", "NODE2"}) {
    ASSERT_TRUE(MakeDoorCopy(bbs, node));
    const std::string directory = bbs.DriveC() + "/DOORS/" + node;
    // A relative link, as a sysop makes it.
    ASSERT_EQ(symlink("../../SHARED/ACTIVE10.DAT", (directory + "/ACTIVE10.DAT").c_str()), 0);
    ASSERT_TRUE(WriteBytes(directory + "/ACTIVE25.DAT", kActive25));
  }
  // Node 2's caller is user record 2.
  DropFile second;
  second.name = TestUserNames().at(2);
  second.userRecord = 2;
  // Written after the loop because MakeDoorCopy has already put the first caller's drop file into
  // NODE2, and this one has to take its place.
  ASSERT_TRUE(bbs.WriteDropFile(second, bbs.DriveC() + "/DOORS/NODE2"));
  // Read before the first run and again after the last, so an expiry set during the runs lies
  // within the range.
  const uint32_t expiryFrom = ExpiryAfter(0);
  EXPECT_NE(Redeem(LaunchIn("NODE1"), "1000001").find(ScreenFileText("VALID10", true)), std::string::npos);
  // Node 2 sees the list that node 1 changed.
  EXPECT_NE(Redeem(LaunchIn("NODE2"), "1000001").find(ScreenFileText("INVALID", true)), std::string::npos);
  // Now the other way round: node 2 spends an ID and node 1 is refused it, so changes travel
  // through both links.
  EXPECT_NE(Redeem(LaunchIn("NODE2"), "1000002").find(ScreenFileText("VALID10", true)), std::string::npos);
  EXPECT_NE(Redeem(LaunchIn("NODE1"), "1000002").find(ScreenFileText("INVALID", true)), std::string::npos);

  // The links are kept; the target was rewritten, and the lock beside it.
  for (const char* node : {"NODE1", "NODE2"}) {
    const std::string directory = bbs.DriveC() + "/DOORS/" + node;
    // Replacing the list by renaming a new file over this path would turn the link into a plain
    // file and part the two nodes' lists.
    EXPECT_TRUE(IsLink(directory + "/ACTIVE10.DAT")) << node;
    EXPECT_EQ(ReadBytes(directory + "/ACTIVE10.DAT"), "2222222\r\n") << node;
    // A lock beside the link would be a different file for each node, and the two would no longer
    // shut each other out.
    EXPECT_FALSE(PathExists(directory + "/ACTIVE10.LCK")) << node;
  }
  EXPECT_EQ(Entries(shared), (std::vector<std::string>{"ACTIVE10.DAT", "ACTIVE10.LCK"}));
  ExpectUsers({{1, &kLevelB}, {2, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(SharedListsTest, ALinkWhoseTargetIsMissingIsMadeWhereItPoints) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  const std::string shared = bbs.DriveC() + "/SHARED";
  ASSERT_TRUE(MakeDirectories(shared));
  ASSERT_EQ(remove(bbs.DoorFile("ACTIVE10.DAT").c_str()), 0);
  ASSERT_EQ(symlink((shared + "/ACTIVE10.DAT").c_str(), bbs.DoorFile("ACTIVE10.DAT").c_str()), 0);
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "1000009\r\n"));
  // The caller spends an ID of the other list, so the new ACTIVE10.DAT must hold the delivery
  // exactly, with nothing taken out.
  EXPECT_NE(Redeem(Launch(), "2500001").find(ScreenFileText("VALID25", true)), std::string::npos);
  EXPECT_TRUE(IsLink(bbs.DoorFile("ACTIVE10.DAT")));
  EXPECT_EQ(ReadBytes(shared + "/ACTIVE10.DAT"), "1000009\r\n");
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA10.TXT")));
}

// A log shared through a link is written where it leads, and its lock sits
// beside it there, so every node that shares the log shares the lock. A link
// in the door directory at the lock's name is not followed anywhere.
TEST_F(SharedListsTest, ASharedLogIsWrittenWhereItsLinkLeadsWithItsLockBesideIt) {
  const struct {
    const char* what;
    const char* before;  // the shared log before; nullptr: not there yet
    std::string after;
  } cases[] = {
      {"a shared log that ends in a Ctrl-Z", "OLD LINE\r\n\x1A", "OLD LINE\r\n"},
      {"a shared log not made yet", nullptr, kLogHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    const std::string shared = bbs.DriveC() + "/SHARED";
    ASSERT_TRUE(MakeDirectories(shared));
    remove((shared + "/LOG.TXT").c_str());
    remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
    remove(bbs.DoorFile("ZUNA_LOG.LCK").c_str());
    if (c.before != nullptr) {
      ASSERT_TRUE(WriteBytes(shared + "/LOG.TXT", c.before));
    }
    ASSERT_EQ(symlink((shared + "/LOG.TXT").c_str(), bbs.DoorFile("ZUNA_LOG.TXT").c_str()), 0);
    ASSERT_EQ(symlink((shared + "/LOG.LCK").c_str(), bbs.DoorFile("ZUNA_LOG.LCK").c_str()), 0);
    EXPECT_NE(Redeem(Launch(), "9999999").find(ScreenFileText("INVALID", true)), std::string::npos);
    EXPECT_TRUE(IsLink(bbs.DoorFile("ZUNA_LOG.TXT")));
    EXPECT_TRUE(PathExists(shared + "/ZUNA_LOG.LCK"));
    EXPECT_FALSE(PathExists(shared + "/LOG.LCK"));
    EXPECT_EQ(ReadBytes(shared + "/LOG.TXT"), c.after + LogLine("A CALLER", "9999999", "INVALID"));
  }
}

TEST_F(SharedListsTest, NamesThatDifferOnlyInLetterCase) {
  // With the exact name there, the door works on it alone and the other
  // list keeps its IDs; without it, the two candidates are refused by name
  // and nothing is spent.
  const struct {
    const char* what;
    const char* first;
    const char* second;
    bool refused;
  } cases[] = {
      {"the exact name and a twin", "ACTIVE10.DAT", "active10.dat", false},
      {"two twins and no exact name", "Active10.dat", "active10.dat", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    ASSERT_EQ(remove(bbs.DoorFile("ACTIVE10.DAT").c_str()), 0);
    ASSERT_EQ(remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str()) == 0 || errno == ENOENT, true);
    // The twin holds 1000001 as well, so the screen would say valid whichever list was used. The
    // file contents checked below tell them apart.
    const std::string other = "1000001\r\n7777777\r\n";
    ASSERT_TRUE(WriteBytes(bbs.DoorFile(c.first), kActive10));
    ASSERT_TRUE(WriteBytes(bbs.DoorFile(c.second), other));
    std::string errors;
    const std::string received = Redeem(Launch(), "1000001", &errors);
    EXPECT_EQ(DoorFile(c.second), other);
    if (c.refused) {
      EXPECT_NE(errors.find(std::string(c.first) + " and " + c.second), std::string::npos) << errors;
      EXPECT_EQ(received.find(ScreenMarker("VALID10", true)), std::string::npos);
      EXPECT_EQ(DoorFile(c.first), kActive10);
      ExpectUsersUnchanged();
    } else {
      EXPECT_NE(received.find(ScreenFileText("VALID10", true)), std::string::npos) << errors;
      EXPECT_EQ(DoorFile(c.first), "1000002\r\n2222222\r\n");
    }
    EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));
    ASSERT_EQ(remove(bbs.DoorFile(c.first).c_str()), 0);
    ASSERT_EQ(remove(bbs.DoorFile(c.second).c_str()), 0);
  }
}

TEST_F(SharedListsTest, NodesThatWaitWhileOneMergesGoOnToThePrompt) {
  constexpr int kNodes = 8;
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  std::string delivery;
  // 500,000 IDs of seven digits and a line end, 9 bytes each, make about 4.5 MB, to keep the
  // merging node busy while the others wait.
  for (int n = 3000000; n < 3500000; ++n) delivery += std::to_string(n) + "\r\n";
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), delivery));
  std::vector<std::unique_ptr<DoorOnLink>> doors;
  for (int n = 0; n < kNodes; ++n) {
    DropFile caller;
    caller.name = TestUserNames().at(static_cast<size_t>(n));
    // Name and record number both come from n, which gives each node a user of its own while the
    // lists stay shared.
    caller.userRecord = n;
    ASSERT_TRUE(bbs.WriteDropFile(caller, bbs.DriveC() + "/NODES/" + std::to_string(n)));
    doors.push_back(std::make_unique<DoorOnLink>());
    ASSERT_TRUE(doors.back()->Start(Launch({"C:\\NODES\\" + std::to_string(n)})));
  }
  // All the nodes have to stand at the question before the first answer goes out; otherwise an
  // early one could finish its merge before the last had started.
  for (auto& door : doors) ASSERT_TRUE(door->WaitFor(kContinueQuestion)) << door->Received();
  // Every node answers at once; each sees the delivery before the first
  // merge takes it away.
  for (auto& door : doors) ASSERT_TRUE(door->Send("\r"));
  for (int n = 0; n < kNodes; ++n) {
    EXPECT_TRUE(doors[static_cast<size_t>(n)]->WaitFor(kIdPrompt, 60000))
        << "node " << n << ": " << doors[static_cast<size_t>(n)]->Errors();
  }
  // An empty answer spends no ID, so the list can be compared whole.
  for (auto& door : doors) ASSERT_TRUE(door->Send("\r"));
  for (auto& door : doors) EXPECT_EQ(door->Finish(), 0) << door->Errors();
  for (auto& door : doors) EXPECT_EQ(door->Errors().find("File error"), std::string::npos) << door->Errors();
  // EXPECT_TRUE on the comparison keeps megabytes of IDs out of a failure message. A waiting node
  // that merged again from what it saw earlier would leave the delivery in the list twice.
  EXPECT_TRUE(DoorFile("ACTIVE10.DAT") == std::string(kActive10) + delivery) << "every delivered ID once";
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA10.TXT")));
}

}  // namespace
}  // namespace e2e
