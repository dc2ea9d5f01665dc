// Several nodes of a BBS redeem at the same moment in one door directory:
// an ID is granted once, every attempt leaves one whole log line, and each
// caller's record is upgraded only for an ID that was granted to them.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

struct Node {
  int record;          // the caller's user record
  std::string id;      // what the caller types
};

TEST_F(DoorTest, NodesRedeemingAtOnceGrantEachIdOnce) {
  // Three callers race for 1000001; three others each have an ID of their own.
  const std::vector<Node> nodes = {{1, "1000001"}, {2, "1000001"}, {3, "1000001"},
                                   {4, "2500001"}, {5, "2500002"}, {6, "1000002"}};
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  std::vector<std::unique_ptr<DoorOnLink>> doors;
  for (size_t n = 0; n < nodes.size(); ++n) {
    // Each node has its own DOOR.SYS, in C:\NODES\<n>\.
    DropFile caller;
    caller.name = TestUserNames().at(static_cast<size_t>(nodes[n].record));
    caller.userRecord = nodes[n].record;
    ASSERT_TRUE(bbs.WriteDropFile(caller, bbs.DriveC() + "/NODES/" + std::to_string(n)));
  }
  const uint32_t expiryFrom = ExpiryAfter(0);
  for (size_t n = 0; n < nodes.size(); ++n) {
    doors.push_back(std::make_unique<DoorOnLink>());
    ASSERT_TRUE(doors.back()->Start(Launch({"C:\\NODES\\" + std::to_string(n)})));
  }
  for (auto& door : doors) {
    ASSERT_TRUE(door->WaitFor(kContinueQuestion)) << door->Received();
    ASSERT_TRUE(door->Send("\r"));
  }
  for (auto& door : doors) ASSERT_TRUE(door->WaitFor(kIdPrompt)) << door->Received();
  // Every caller presses Enter as nearly at once as the test can manage.
  for (size_t n = 0; n < nodes.size(); ++n) ASSERT_TRUE(doors[n]->Send(nodes[n].id + "\r"));
  for (auto& door : doors) EXPECT_EQ(door->Finish(), 0) << door->Errors();

  std::vector<std::string> expectedLines;
  std::vector<std::pair<int, const Upgrade*>> upgraded;
  int winnersOfTheRace = 0;
  for (size_t n = 0; n < nodes.size(); ++n) {
    const std::string& got = doors[n]->Received();
    const bool valid10 = got.find(ScreenFileText("VALID10", true)) != std::string::npos;
    const bool valid25 = got.find(ScreenFileText("VALID25", true)) != std::string::npos;
    const bool invalid = got.find(ScreenFileText("INVALID", true)) != std::string::npos;
    ASSERT_EQ(valid10 + valid25 + invalid, 1) << "node " << n << " shows one result\n" << got;
    const std::string name = TestUserNames().at(static_cast<size_t>(nodes[n].record));
    if (n < 3) {
      winnersOfTheRace += valid10;
      EXPECT_FALSE(valid25) << n;
    } else {
      EXPECT_FALSE(invalid) << "node " << n << " has an ID of its own";
    }
    expectedLines.push_back(LogLine(name, nodes[n].id, valid10 ? "VALID    $10" : valid25 ? "VALID    $25" : "INVALID"));
    if (valid10) upgraded.emplace_back(nodes[n].record, &kLevelB);
    if (valid25) upgraded.emplace_back(nodes[n].record, &kLevelC);
  }
  EXPECT_EQ(winnersOfTheRace, 1);

  // Two header lines, then one whole line per attempt, in any order.
  const std::string log = DoorFile("ZUNA_LOG.TXT");
  ASSERT_EQ(log.compare(0, kLogHeader.size(), kLogHeader), 0) << log;
  std::vector<std::string> lines;
  for (const std::string& line : TextLines(log.substr(kLogHeader.size()))) lines.push_back(line + "\r\n");
  std::sort(lines.begin(), lines.end());
  std::sort(expectedLines.begin(), expectedLines.end());
  EXPECT_EQ(lines, expectedLines) << log;

  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "2222222\r\n");
  EXPECT_EQ(DoorFile("ACTIVE25.DAT"), "ABC1234\r\n2222222\r\n");
  EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));
  EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE25.BAK")));
  std::sort(upgraded.begin(), upgraded.end());
  ASSERT_EQ(upgraded.size(), 4u);
  ExpectUsers(upgraded, expiryFrom, ExpiryAfter(0));
}

}  // namespace
}  // namespace e2e
