// A remote caller redeems an ID: what the caller sees, what the lists, the
// log and USERS.DAT hold afterwards, and the exit code, for each outcome.
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

struct Redemption {
  const char* what;
  std::string typed;
  std::string logged;           // the ID as the log shows it
  std::string_view result;      // the log's result text
  std::string active10;         // the lists afterwards
  std::string active25;
  const Upgrade* upgrade;       // nullptr: the caller's record stays as it was
  const char* screen;           // the result file shown
};

void PrintTo(const Redemption& redemption, std::ostream* out) { *out << redemption.what; }

const std::string kA10(kActive10);
const std::string kA25(kActive25);

const Redemption kRedemptions[] = {
    {"TenDollarId", "1000002", "1000002", "VALID    $10", "1000001\r\n2222222\r\n", kA25, &kLevelB, "VALID10"},
    {"TwentyFiveDollarId", "2500001", "2500001", "VALID    $25", kA10, "2500002\r\nABC1234\r\n2222222\r\n",
     &kLevelC, "VALID25"},
    // Found in the $10 list first; the $25 list is not asked.
    {"IdInBothLists", "2222222", "2222222", "VALID    $10", "1000001\r\n1000002\r\n", kA25, &kLevelB, "VALID10"},
    // The field upper-cases what is typed.
    {"IdTypedInSmallLetters", "abc1234", "ABC1234", "VALID    $25", kA10, "2500001\r\n2500002\r\n2222222\r\n",
     &kLevelC, "VALID25"},
    {"UnknownId", "9999999", "9999999", "INVALID", kA10, kA25, nullptr, "INVALID"},
    {"EmptyId", "", "", "INVALID", kA10, kA25, nullptr, "INVALID"},
    // A shorter ID is no entry's first part.
    {"PartOfAnId", "100000", "100000", "INVALID", kA10, kA25, nullptr, "INVALID"},
};

class Redeem : public DoorTest, public ::testing::WithParamInterface<Redemption> {};

TEST_P(Redeem, TheCallerSeesTheResultAndTheFilesShowIt) {
  const Redemption& r = GetParam();
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ContinueAndEnter(door, r.typed);
  EXPECT_EQ(door.Finish(), 0);
  const uint32_t expiryTo = ExpiryAfter(0);

  const std::string& got = door.Received();
  const std::string resultScreen = ScreenFileText(r.screen, true);
  // On INVALID the caller's terminal rings before the screen comes.
  const std::string beforeScreen = r.upgrade == nullptr ? "\a" : "";
  EXPECT_EQ(MissingInOrder(got, {kEsc + "[2J", ScreenFileText("TITLE", true),
                                 kEsc + "[1;34;40m" + kContinueQuestion + kEsc + "[1;36;40mYes\r\n",
                                 kEsc + "[1;33;40m\r\nUpdating SID's..." + Erased(17),
                                 kEsc + "[1;34;40m" + kIdPrompt + kEsc + "[1;37;40m" + kEsc + "[44m" +
                                     std::string(7, ' ') + Erased(7) + r.logged + "\r\n" + kEsc + "[40m",
                                 kEsc + "[1;33;40m\r\nChecking Subscription ID..." + Erased(27) + beforeScreen +
                                     resultScreen,
                                 kClosingLines}),
            "")
      << got;
  // The caller is below the sysop level: no offer of the editor.
  EXPECT_EQ(got.find(kEditQuestion), std::string::npos);
  EXPECT_EQ(CountOf(got, "\a"), r.upgrade == nullptr ? 1u : 0u);
  // Nothing for the sysop alone but the empty line the door starts with.
  EXPECT_EQ(door.Errors(), "\n");

  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", r.logged, r.result));
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), r.active10);
  EXPECT_EQ(DoorFile("ACTIVE25.DAT"), r.active25);
  EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE10.BAK")));
  EXPECT_FALSE(PathExists(bbs.DoorFile("ACTIVE25.BAK")));
  if (r.upgrade != nullptr) {
    ExpectUsers({{1, r.upgrade}}, expiryFrom, expiryTo);
  } else {
    ExpectUsersUnchanged();
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Redeem, ::testing::ValuesIn(kRedemptions),
                         [](const ::testing::TestParamInfo<Redemption>& info) { return info.param.what; });

TEST_F(DoorTest, DeliveredListsAreMergedBeforeTheLookupAndThenDeleted) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "1000009\r\n"));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA25.TXT"), "2500009\r\n2500010\r\n"));
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ContinueAndEnter(door, "2500009");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.Received().find(ScreenFileText("VALID25", true)), std::string::npos);
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), std::string(kActive10) + "1000009\r\n");
  EXPECT_EQ(DoorFile("ACTIVE25.DAT"), std::string(kActive25) + "2500010\r\n");
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA10.TXT")));
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA25.TXT")));
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "2500009", "VALID    $25"));
  ExpectUsers({{1, &kLevelC}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DoorTest, AnIdServesOnceAndTheLogKeepsEveryAttempt) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  const uint32_t expiryFrom = ExpiryAfter(0);
  for (const char* screen : {"VALID10", "INVALID"}) {
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ContinueAndEnter(door, "1000001");
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_NE(door.Received().find(ScreenFileText(screen, true)), std::string::npos) << screen;
  }
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000001", "VALID    $10") +
                                          LogLine("A CALLER", "1000001", "INVALID"));
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000002\r\n2222222\r\n");
  // One upgrade only: the second run changed nothing.
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DoorTest, APlainTextCallerGetsThePlainScreensAndNoColourCodes) {
  DropFile caller;
  caller.ansi = false;
  ASSERT_TRUE(bbs.WriteAll(caller));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ContinueAndEnter(door, "1000002");
  EXPECT_EQ(door.Finish(), 0);
  const std::string& got = door.Received();
  // The clear code of plain text is a form feed.
  EXPECT_EQ(MissingInOrder(got, {"\x0c", ScreenFileText("TITLE", false), kContinueQuestion + "Yes\r\n",
                                 kIdPrompt, ScreenFileText("VALID10", false), kClosingLines}),
            "")
      << got;
  EXPECT_EQ(got.find(kEsc), std::string::npos);
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000002", "VALID    $10"));
}

}  // namespace
}  // namespace e2e
