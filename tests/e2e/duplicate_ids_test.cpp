// A delivery that brings an ID already standing in the other list, or one
// ID twice, is merged as delivered and told to the sysop: on standard error
// when the door has no screen, and in the system log at severity warning.
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "tests/support/system_log_socket.h"

namespace e2e {
namespace {

using doortest::syslog_codes::kWarning;

using DuplicateIds = DoorTest;

TEST_F(DuplicateIds, AMergeTellsTheSysopOfIdsThatStandTwiceAndMergesThemAll) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  // 2500001 and 2500002 stand in ACTIVE25.DAT; 1000004 comes twice.
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "2500001\r\n1000004\r\n2500002\r\n1000004\r\n"));
  const std::string twice = "ZUNA10.TXT: 1 ID stands more than once in the delivery: 1000004.";
  const std::string inOther = "ZUNA10.TXT: 2 delivered IDs already stand in ACTIVE25.DAT and could be "
                              "redeemed from either list: 2500001, 2500002.";
  SystemLogSocket systemLog;
  DoorOnLink door;
  if (systemLog.Ready()) door.UseSystemLog(systemLog.Path());
  ASSERT_TRUE(door.Start(Launch()));
  ContinueAndEnter(door, "1000004");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.Received().find(ScreenFileText("VALID10", true)), std::string::npos) << door.Received();
  // Merged as delivered; the redemption took every copy of the ID it paid for.
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), std::string(kActive10) + "2500001\r\n2500002\r\n");
  EXPECT_EQ(DoorFile("ACTIVE25.DAT"), kActive25);
  EXPECT_EQ(MissingInOrder(door.Errors(), {twice + "\n", inOther + "\n"}), "") << door.Errors();
  EXPECT_EQ(door.Received().find("more than once"), std::string::npos) << "the caller never reads the report";
  if (!systemLog.Ready()) GTEST_SKIP() << "no private mount namespace can be made here for the system log";
  std::vector<std::string> logged;
  for (const LogMessage& message : systemLog.Messages()) {
    if (message.text == twice || message.text == inOther) {
      logged.push_back(message.text);
      EXPECT_EQ(message.priority % 8, kWarning) << message.text;
    }
  }
  EXPECT_EQ(logged, (std::vector<std::string>{twice, inOther}));
}

}  // namespace
}  // namespace e2e
