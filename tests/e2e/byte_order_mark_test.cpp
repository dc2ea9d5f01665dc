// Lists saved by a Windows editor start with a UTF-8 byte-order mark. The
// first ID of such a list, or of such a delivered list, is redeemed like
// any other, and the list rewritten after a redemption keeps every other ID
// whole. A DOOR.SYS that starts with the mark is read as without it. A
// display file is no text file here: its mark goes to the caller as it is.
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

const std::string kMark = "\xEF\xBB\xBF";

TEST_F(DoorTest, TheFirstIdAfterAByteOrderMarkIsRedeemableAndTheOthersStayWhole) {
  const struct {
    const char* what;
    std::string active10;   // before the run
    std::string delivered;  // ZUNA10.TXT before the run; empty for none
    std::string typed;
    std::string after;      // ACTIVE10.DAT after the run
  } cases[] = {
      {"first ID of a marked list", kMark + "1000001\r\n1000002\r\n2222222\r\n", "", "1000001",
       "1000002\r\n2222222\r\n"},
      {"another ID of a marked list", kMark + "1000001\r\n1000002\r\n2222222\r\n", "", "1000002",
       "1000001\r\n2222222\r\n"},
      {"first ID of a marked delivered list", std::string(kActive10), kMark + "1000009\r\n1000010\r\n", "1000009",
       std::string(kActive10) + "1000010\r\n"},
      {"delivered list with a mark merged into a marked list", kMark + "1000001\r\n",
       kMark + "1000009\n1000010\n", "1000010", "1000001\r\n1000009\r\n"},
      {"a list that is only the mark takes a delivered list", kMark, kMark + "1000009\r\n1000010\r\n", "1000009",
       "1000010\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
    ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), c.active10));
    if (!c.delivered.empty()) {
      ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), c.delivered));
    }
    uint32_t expiryFrom = 0;
    ASSERT_NO_FATAL_FAILURE(RunGrantedLevelTen(c.typed, expiryFrom));
    EXPECT_EQ(DoorFile("ACTIVE10.DAT"), c.after);
    EXPECT_EQ(DoorFile("ACTIVE25.DAT"), kActive25);
    EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA10.TXT")));
    EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));
    EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", c.typed, "VALID    $10"));
    ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
  }
}

TEST_F(DoorTest, ADropFileWithAByteOrderMarkNamesItsCaller) {
  DropFile caller;
  caller.comPort = 1;
  ASSERT_TRUE(bbs.WriteAll(caller));
  const std::string drop = bbs.DoorFile("DOOR.SYS");
  // Line 1 is the port ("COM1:"): with the mark read as data, its fourth
  // character would no longer be the port's digit and the caller would be
  // taken for a local one.
  ASSERT_TRUE(WriteBytes(drop, kMark + ReadBytes(drop)));
  uint32_t expiryFrom = 0;
  ASSERT_NO_FATAL_FAILURE(RunGrantedLevelTen("1000001", expiryFrom));
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000001", "VALID    $10"));
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DoorTest, ADisplayFileKeepsItsByteOrderMark) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  const std::string title = kMark + ScreenFileText("TITLE", true);
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("TITLE.ANS"), title));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received();
  EXPECT_NE(door.Received().find(title), std::string::npos) << door.Received();
  ASSERT_TRUE(door.Send("n"));
  EXPECT_EQ(door.Finish(), 0);
}

}  // namespace
}  // namespace e2e
