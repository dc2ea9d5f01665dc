// Many nodes at once on one list of thousands of IDs: each ID is granted
// exactly once, and a lookup of an ID that is not there never waits behind
// the list's lock, which only a consume needs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "tests/support/held_lock.h"

namespace e2e {
namespace {

std::string Entry(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%07d", number);
  return text;
}

// IDs 3000000 to 3009999, one a line.
constexpr int kFirst = 3000000;
constexpr int kEntries = 10000;

std::string ListOf(const std::vector<bool>& gone) {
  std::string text;
  for (int i = 0; i < kEntries; ++i) {
    if (!gone[static_cast<size_t>(i)]) text += Entry(kFirst + i) + "\r\n";
  }
  return text;
}

class ManyNodes : public DoorTest {
 protected:
  // Starts a door per ID, each with a DOOR.SYS of its own, and brings each
  // to the ID prompt.
  void StartNodes(size_t count, std::vector<std::unique_ptr<DoorOnLink>>& doors,
                  const std::vector<std::string>& settings = {}) {
    for (size_t n = 0; n < count; ++n) {
      DropFile caller;
      const size_t record = n % TestUserNames().size();
      caller.name = TestUserNames().at(record);
      caller.userRecord = static_cast<int>(record);
      ASSERT_TRUE(bbs.WriteDropFile(caller, bbs.DriveC() + "/NODES/" + std::to_string(n)));
    }
    for (size_t n = 0; n < count; ++n) {
      doors.push_back(std::make_unique<DoorOnLink>());
      ASSERT_TRUE(doors.back()->Start(Launch({"C:\\NODES\\" + std::to_string(n)}, settings)));
    }
    for (auto& door : doors) {
      ASSERT_TRUE(door->WaitFor(kContinueQuestion)) << door->Received();
      ASSERT_TRUE(door->Send("\r"));
    }
    for (auto& door : doors) ASSERT_TRUE(door->WaitFor(kIdPrompt)) << door->Received();
  }
};

TEST_F(ManyNodes, NodesAtOnceGrantEachIdExactlyOnce) {
  const size_t nodes = std::thread::hardware_concurrency() >= 16 ? 64 : 32;
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), ListOf(std::vector<bool>(kEntries, false))));
  // A quarter of the nodes race in pairs for one ID each, a quarter have an
  // ID of their own near the list's end, and half type IDs that are not
  // there.
  std::vector<int> typed(nodes);
  for (size_t n = 0; n < nodes; ++n) {
    const int quarter = static_cast<int>(nodes / 4);
    const int i = static_cast<int>(n);
    typed[n] = i < quarter ? kFirst + 100 * (i / 2) : i < 2 * quarter ? kFirst + kEntries - 1 - i : 4000000 + i;
  }
  std::vector<std::unique_ptr<DoorOnLink>> doors;
  StartNodes(nodes, doors);
  for (size_t n = 0; n < nodes; ++n) ASSERT_TRUE(doors[n]->Send(Entry(typed[n]) + "\r"));
  for (auto& door : doors) EXPECT_EQ(door->Finish(), 0) << door->Errors();

  std::vector<int> grants(kEntries, 0);
  std::vector<bool> gone(kEntries, false);
  for (size_t n = 0; n < nodes; ++n) {
    const std::string& got = doors[n]->Received();
    const bool valid = got.find(ScreenFileText("VALID10", true)) != std::string::npos;
    const bool invalid = got.find(ScreenFileText("INVALID", true)) != std::string::npos;
    ASSERT_EQ(valid + invalid, 1) << "node " << n << " shows one result\n" << got;
    const bool listed = typed[n] >= kFirst && typed[n] < kFirst + kEntries;
    if (!listed) {
      EXPECT_TRUE(invalid) << "node " << n;
    }
    if (valid) {
      ++grants[static_cast<size_t>(typed[n] - kFirst)];
      gone[static_cast<size_t>(typed[n] - kFirst)] = true;
    }
  }
  for (size_t n = 0; n < nodes; ++n) {
    if (typed[n] >= kFirst && typed[n] < kFirst + kEntries) {
      EXPECT_EQ(grants[static_cast<size_t>(typed[n] - kFirst)], 1) << Entry(typed[n]) << " is granted once";
    }
  }
  EXPECT_TRUE(DoorFile("ACTIVE10.DAT") == ListOf(gone)) << "the list lacks exactly the granted IDs";
  EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));
  EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.JNL")));
  // One log line per attempt after the two header lines.
  EXPECT_EQ(TextLines(DoorFile("ZUNA_LOG.TXT").substr(kLogHeader.size())).size(), nodes);
}

TEST_F(ManyNodes, UnknownIdsAreAnsweredWhileAConsumeHoldsTheLists) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), ListOf(std::vector<bool>(kEntries, false))));
  // Both kinds' locks are held as long as the test likes; the door's own
  // bound is far beyond the test's.
  doortest::HeldLock ten(bbs.DoorFile("ACTIVE10.LCK"), 0, 1);
  doortest::HeldLock twentyFive(bbs.DoorFile("ACTIVE25.LCK"), 0, 1);
  ASSERT_TRUE(ten.Held() && twentyFive.Held());
  // Each node's caller is a user of their own: a caller's record is locked
  // before the lookup, so a node of the same user as the one waiting for
  // the lists would wait behind it.
  constexpr size_t kUnknown = 7;
  ASSERT_LE(kUnknown + 1, TestUserNames().size());
  std::vector<std::unique_ptr<DoorOnLink>> doors;
  StartNodes(kUnknown + 1, doors, {"DOOR_LOCK_WAIT=600"});
  for (size_t n = 0; n < kUnknown; ++n) ASSERT_TRUE(doors[n]->Send(Entry(5000000 + static_cast<int>(n)) + "\r"));
  // The last node's ID is there: it waits for the lock.
  ASSERT_TRUE(doors[kUnknown]->Send(Entry(kFirst + 7) + "\r"));
  for (size_t n = 0; n < kUnknown; ++n) {
    EXPECT_TRUE(doors[n]->WaitFor(ScreenFileText("INVALID", true))) << "node " << n << "\n" << doors[n]->Received();
    EXPECT_EQ(doors[n]->Finish(), 0) << doors[n]->Errors();
  }
  EXPECT_EQ(doors[kUnknown]->Received().find(ScreenFileText("VALID10", true)), std::string::npos)
      << "a consume goes only with the lock";
  ten.LetGo();
  twentyFive.LetGo();
  EXPECT_TRUE(doors[kUnknown]->WaitFor(ScreenFileText("VALID10", true))) << doors[kUnknown]->Received();
  EXPECT_EQ(doors[kUnknown]->Finish(), 0) << doors[kUnknown]->Errors();
  std::vector<bool> gone(kEntries, false);
  gone[7] = true;
  EXPECT_TRUE(DoorFile("ACTIVE10.DAT") == ListOf(gone));
}

}  // namespace
}  // namespace e2e
