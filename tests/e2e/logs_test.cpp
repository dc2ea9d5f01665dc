// The door's two logs through the built door: ZUNA_LOG.TXT, which keeps its
// columns, and the audit trail in the system log, read back from a socket
// that stands at /dev/log for the door alone. A log of 0 bytes gets its
// header, control bytes of the caller's name reach neither log, and each
// attempt is one system log line with its node, caller, record, ID and
// result, under the facility the sysop chose.
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "traced_door.h"
#include "tests/support/system_log_socket.h"

namespace e2e {
namespace {

// local0 by default; notice for an attempt, warning for a refused one,
// err for a file error.
using namespace doortest::syslog_codes;

class LogsTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    if (!systemLog.Ready()) GTEST_SKIP() << "no private mount namespace can be made here";
  }

  // Starts the door with the test's socket as its /dev/log.
  bool StartLogged(DoorOnLink& door, std::vector<std::string> settings = {}) const {
    door.UseSystemLog(systemLog.Path());
    return door.Start(Launch({TestBbs::kDoorArgument}, std::move(settings)));
  }

  // The messages of the door, each checked to come from morven.
  std::vector<LogMessage> DoorMessages() {
    std::vector<LogMessage> messages = systemLog.Messages();
    for (const LogMessage& message : messages) {
      EXPECT_EQ(message.ident.rfind("morven[", 0), 0u) << message.ident;
    }
    return messages;
  }

  // The attempt lines among them.
  std::vector<LogMessage> AttemptMessages() {
    std::vector<LogMessage> attempts;
    for (const LogMessage& message : DoorMessages()) {
      if (message.text.rfind("node ", 0) == 0 && message.text.find(", ID \"") != std::string::npos) {
        attempts.push_back(message);
      }
    }
    return attempts;
  }

  SystemLogSocket systemLog;
};

TEST_F(LogsTest, EachAttemptIsOneSystemLogLineWithItsNodeCallerRecordIdAndResult) {
  const struct {
    const char* typed;
    int node;
    int record;
    std::string result;
  } cases[] = {
      {"1000002", 3, 1, "VALID $10"},
      {"2500001", 1, 2, "VALID $25"},
      {"9999999", 12, 1, "INVALID"},
      {"", 2, 1, "INVALID"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    DropFile caller;
    caller.node = c.node;
    caller.userRecord = c.record;
    ASSERT_TRUE(bbs.WriteAll(caller));
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door));
    ContinueAndEnter(door, c.typed);
    EXPECT_EQ(door.Finish(), 0) << c.typed;
    const std::vector<LogMessage> attempts = AttemptMessages();
    ASSERT_EQ(attempts.size(), seen + 1) << c.typed;
    const LogMessage& line = attempts.back();
    seen = attempts.size();
    EXPECT_EQ(line.text, "node " + std::to_string(c.node) + ", caller \"A CALLER\", user record " +
                             std::to_string(c.record) + ", ID \"" + c.typed + "\": " + c.result);
    EXPECT_EQ(line.priority, kLocal0 * 8 + kNotice) << c.typed;
  }
}

TEST_F(LogsTest, ControlBytesOfTheCallersNameReachNeitherLog) {
  DropFile caller;
  // An escape sequence, a bell and a u with diaeresis of code page 437.
  caller.name = "A \x1b[2JCALLER\a \x81";
  ASSERT_TRUE(bbs.WriteAll(caller));
  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  ASSERT_TRUE(StartLogged(door));
  ContinueAndEnter(door, "1000002");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A ?[2JCALLER? \x81", "1000002", "VALID    $10"));
  const std::vector<LogMessage> attempts = AttemptMessages();
  ASSERT_EQ(attempts.size(), 1u);
  // The system log is UTF-8.
  EXPECT_EQ(attempts[0].text, "node 1, caller \"A ?[2JCALLER? \xc3\xbc\", user record 1, ID \"1000002\": VALID $10");
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(LogsTest, TheFacilityIsTheSysopsSetting) {
  const struct {
    std::vector<std::string> settings;
    int facility;
  } cases[] = {
      {{}, kLocal0},
      {{"DOOR_SYSLOG_FACILITY=user"}, 1},
      {{"DOOR_SYSLOG_FACILITY=daemon"}, 3},
      {{"DOOR_SYSLOG_FACILITY=local7"}, 23},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door, c.settings));
    ContinueAndEnter(door, "9999999");
    EXPECT_EQ(door.Finish(), 0);
    const std::vector<LogMessage> attempts = AttemptMessages();
    ASSERT_EQ(attempts.size(), seen + 1);
    seen = attempts.size();
    EXPECT_EQ(attempts.back().priority, c.facility * 8 + kNotice) << c.facility;
  }
}

TEST_F(DoorTest, AFacilityThatIsNoneIsRefusedAtStartUpByName) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch({TestBbs::kDoorArgument}, {"DOOR_SYSLOG_FACILITY=kern"})));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(CountOf(door.Errors(),
                    "The setting DOOR_SYSLOG_FACILITY=kern names no facility (user, daemon, local0 to local7).\n"),
            1u)
      << door.Errors();
  EXPECT_EQ(door.Received(), "");
  ExpectListsUnchanged();
}

TEST_F(DoorTest, ALogOfZeroBytesGetsItsHeaderLines) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  // What a full disk leaves of a new log.
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA_LOG.TXT"), ""));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ContinueAndEnter(door, "2500002");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "2500002", "VALID    $25"));
}

// A run that a file error ends: the caller reads one light-red line before
// the closing lines, nothing is spent, and the system log has the error
// with the Linux file, the system's cause and what was spent, the attempt
// with what stopped it (marked as missing from ZUNA_LOG.TXT where the log
// itself failed), and the run's end.
TEST_F(LogsTest, AFileErrorTellsTheCallerAndTheSystemLogHasTheAttempt) {
  enum class Fault { ReadOnlyLog, NoUserFile };
  const struct {
    const char* what;
    Fault fault;
    std::string report;
    std::string detail;  // the report's second line
    std::string attempt;
    std::string end;
  } cases[] = {
      {"a read-only log", Fault::ReadOnlyLog, "File error 5 at ZUNA_LOG.TXT.",
       RealPath(bbs.DoorFile("ZUNA_LOG.TXT")) + ": the file is read-only (no one may write it); nothing was spent.",
       "refused, file error 5 at ZUNA_LOG.TXT; not in ZUNA_LOG.TXT", "file error 5 at ZUNA_LOG.TXT"},
      {"no user file", Fault::NoUserFile, "File error 2 at USERS.DAT open.",
       RealPath(bbs.UsersDat()) + ": No such file; nothing was spent.", "refused, file error 2 at USERS.DAT open",
       "file error 2 at USERS.DAT open"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    const std::string log = kLogHeader + LogLine("NODE TWO", "1000001", "INVALID");
    ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA_LOG.TXT"), log));
    if (c.fault == Fault::ReadOnlyLog) {
      ASSERT_TRUE(MakeReadOnly(bbs.DoorFile("ZUNA_LOG.TXT")));
    } else {
      ASSERT_EQ(remove(bbs.UsersDat().c_str()), 0);
    }
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door));
    ContinueAndEnter(door, "1000001");
    EXPECT_EQ(door.Finish(), 0) << c.what;
    EXPECT_EQ(MissingInOrder(door.Received(), {"Checking Subscription ID...", kEsc + "[1;31;40m" +
                                                   std::string(kProblemLine) + "\r\n" + kEsc + "[0;36;40m" +
                                                   kClosingLines}),
              "")
        << c.what << "\n" << door.Received();
    EXPECT_EQ(CountOf(door.Received(), kProblemLine), 1u) << c.what;
    EXPECT_EQ(door.Received().find("File error"), std::string::npos) << c.what;
    EXPECT_NE(door.Errors().find(c.report + "\n" + c.detail + "\n"), std::string::npos)
        << c.what << ": " << door.Errors();

    // The run's messages: the error's report, then the attempt.
    const std::vector<LogMessage> all = DoorMessages();
    ASSERT_EQ(all.size(), seen + 3) << c.what;
    const LogMessage& report = all[seen];
    const LogMessage& attempt = all[seen + 1];
    const LogMessage& end = all[seen + 2];
    seen = all.size();
    EXPECT_EQ(end.text, "node 1, caller \"A CALLER\": the run ended: " + c.end) << c.what;
    EXPECT_EQ(end.priority, kLocal0 * 8 + kError) << c.what;
    EXPECT_EQ(report.text, c.report + " " + c.detail) << c.what;
    EXPECT_EQ(report.priority, kLocal0 * 8 + kError) << c.what;
    EXPECT_EQ(attempt.text, "node 1, caller \"A CALLER\", user record 1, ID \"1000001\": " + c.attempt) << c.what;
    EXPECT_EQ(attempt.priority, kLocal0 * 8 + kWarning) << c.what;

    EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), log) << c.what;
    ExpectListsUnchanged();
    if (c.fault == Fault::ReadOnlyLog) {
      ExpectUsersUnchanged();
      ASSERT_EQ(remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str()), 0);
    }
  }
}

TEST_F(LogsTest, DeliveredEntriesWithLowerCaseLettersAreReportedToTheSysop) {
  // The ID field takes a caller's letters in capitals, so such an entry can
  // never be redeemed: the sysop hears of the first few and of the count.
  const struct {
    std::string delivered;
    std::string report;  // empty: no report
  } cases[] = {
      {"1000009\r\nabc1234\r\n", "ZUNA10.TXT: 1 entry holds lower-case letters and can never be redeemed, "
                                   "as callers' IDs are taken in capitals: abc1234."},
      {"aaaaaaa\r\nAbC0001 more text\r\n1000009\r\nxyz\r\nqqqqqqq\r\nZ9z9\r\n",
       "ZUNA10.TXT: 5 entries hold lower-case letters and can never be redeemed, "
       "as callers' IDs are taken in capitals: aaaaaaa, AbC0001, xyz and 2 more."},
      {"1000009\r\nABC1234 lower case after the entry\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delivered);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), c.delivered));
    const size_t logged = DoorMessages().size();
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door));
    ContinueAndEnter(door, "1000009");
    EXPECT_EQ(door.Finish(), 0);
    // Merged all the same, and the good ID is redeemed.
    EXPECT_NE(door.Received().find(ScreenFileText("VALID10", true)), std::string::npos);
    EXPECT_EQ(DoorFile("ACTIVE10.DAT").find("1000009"), std::string::npos);
    std::vector<std::string> reports;
    const std::vector<LogMessage> messages = DoorMessages();
    for (size_t i = logged; i < messages.size(); ++i) {
      if (messages[i].text.find("lower-case") != std::string::npos) reports.push_back(messages[i].text);
    }
    if (c.report.empty()) {
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(door.Errors().find("lower-case"), std::string::npos) << door.Errors();
    } else {
      EXPECT_EQ(reports, std::vector<std::string>{c.report});
      EXPECT_NE(door.Errors().find(c.report), std::string::npos) << door.Errors();
    }
  }
}

}  // namespace
}  // namespace e2e
