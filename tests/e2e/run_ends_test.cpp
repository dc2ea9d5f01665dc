// How each run ends, as the sysop reads it in the system log: one line per
// end with its cause, node and caller, under the facility the sysop chose,
// read back from a socket that stands at /dev/log for the door alone. The
// ends before a drop file was read, a drop file that cannot be used, and
// two doors started on one node number go there too.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "traced_door.h"
#include "tests/support/system_log_socket.h"

namespace e2e {
namespace {

using namespace doortest::syslog_codes;
constexpr int kLocal3 = kLocal0 + 3;

class RunEnds : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    if (!systemLog.Ready()) GTEST_SKIP() << "no private mount namespace can be made here";
  }

  // A launch logged under local3 through the test's socket.
  DoorLaunch Logged(std::vector<std::string> arguments = {TestBbs::kDoorArgument},
                    std::vector<std::string> settings = {}) const {
    settings.insert(settings.begin(), "DOOR_SYSLOG_FACILITY=local3");
    return Launch(std::move(arguments), std::move(settings));
  }

  bool StartLogged(DoorOnLink& door, const DoorLaunch& launch) const {
    door.UseSystemLog(systemLog.Path());
    return door.Start(launch);
  }

  // The messages that came in since the last call.
  std::vector<LogMessage> NewMessages() {
    std::vector<LogMessage> all = systemLog.Messages();
    std::vector<LogMessage> fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

  // The run's end lines among the new messages.
  std::vector<LogMessage> NewEndLines() {
    std::vector<LogMessage> ends;
    for (const LogMessage& message : NewMessages()) {
      if (message.text.find(": the run ended: ") != std::string::npos) ends.push_back(message);
    }
    return ends;
  }

  SystemLogSocket systemLog;
  size_t seen_ = 0;
};

// The ends of a caller's run: its last line names the cause, the node and
// the caller; the sysop's screen names a stop signal as what it was.
TEST_F(RunEnds, EveryEndOfACallersRunIsOneLineWithItsCause) {
  enum class Act { Redeem, Decline, HangUp, Terminate, Interrupt, WaitOut };
  const struct {
    const char* what;
    Act act;
    int secondsLeft;
    std::string end;
    int severity;
    std::string screen;  // on the sysop's copy (standard error); empty: nothing asked
  } cases[] = {
      {"a redemption", Act::Redeem, 3600, "normally", kNotice, ""},
      {"a caller who declines", Act::Decline, 3600, "the caller chose not to continue", kNotice, ""},
      {"a hang-up", Act::HangUp, 3600, "the caller hung up", kWarning, "* Lost Carrier!"},
      {"SIGTERM", Act::Terminate, 3600, "stopped by SIGTERM", kWarning, "* Stopped by SIGTERM."},
      {"SIGINT", Act::Interrupt, 3600, "stopped by SIGINT", kWarning, "* Stopped by SIGINT."},
      {"the time limit", Act::WaitOut, 2, "the caller's time ran out", kWarning, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropFile caller;
    caller.node = 4;
    caller.secondsLeft = c.secondsLeft;
    ASSERT_TRUE(bbs.WriteAll(caller));
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door, Logged()));
    ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received();
    switch (c.act) {
      case Act::Redeem:
        ASSERT_TRUE(door.Send("\r"));
        ASSERT_TRUE(door.WaitFor(kIdPrompt));
        ASSERT_TRUE(door.Send("1000001\r"));
        break;
      case Act::Decline: ASSERT_TRUE(door.Send("N")); break;
      case Act::HangUp: door.HangUp(); break;
      case Act::Terminate:
      case Act::Interrupt:
        ASSERT_TRUE(door.WaitForStopHandlers());
        door.Signal(c.act == Act::Terminate ? SIGTERM : SIGINT);
        break;
      case Act::WaitOut: break;
    }
    EXPECT_EQ(door.Finish(), 0) << door.Errors();
    const std::vector<LogMessage> ends = NewEndLines();
    ASSERT_EQ(ends.size(), 1u) << door.Errors();
    EXPECT_EQ(ends[0].text, "node 4, caller \"A CALLER\": the run ended: " + c.end);
    EXPECT_EQ(ends[0].priority, kLocal3 * 8 + c.severity);
    if (!c.screen.empty()) {
      EXPECT_NE(door.Errors().find(c.screen), std::string::npos) << door.Errors();
    }
    // A stop signal is no lost carrier, and the caller is never told of it.
    if (c.act == Act::Terminate || c.act == Act::Interrupt) {
      EXPECT_EQ(door.Errors().find("Lost Carrier"), std::string::npos) << door.Errors();
      EXPECT_EQ(door.Received().find("Stopped by"), std::string::npos) << door.Received();
    }
  }
}

// Ends that come before there is a caller's run: each is logged under the
// sysop's facility, not under user, and says what to look at.
TEST_F(RunEnds, AStartThatCannotRunIsLoggedUnderTheSysopsFacility) {
  enum class Fault { BadLockWait, BadDrive, NoDropFile, NoRenegadeDat, NotConfigured };
  const struct {
    const char* what;
    Fault fault;
    std::string line;  // the whole end line, or its start where a path follows
  } cases[] = {
      {"a lock wait that is no number", Fault::BadLockWait,
       "before a drop file was read: the run ended: The setting DOOR_LOCK_WAIT=soon is not a number of seconds"},
      {"a drive that does not exist", Fault::BadDrive,
       "before a drop file was read: the run ended: The setting DOS_DRIVE_D=" + bbs.DriveC() +
           "/NO-SUCH-FOLDER names no directory."},
      {"no drop file", Fault::NoDropFile,
       "before a drop file was read: the run ended: drop file not found in " + RealPath(bbs.DriveC()) + "/NOWHERE/"},
      {"RENEGADE.DAT missing", Fault::NoRenegadeDat,
       "node 1, caller \"A CALLER\": the run ended: RENEGADE.DAT cannot be read at "},
      {"MORVEN.DAT missing for a remote caller", Fault::NotConfigured,
       "node 1, caller \"A CALLER\": the run ended: refused, the door is not configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    std::vector<std::string> arguments = {TestBbs::kDoorArgument};
    std::vector<std::string> settings;
    switch (c.fault) {
      case Fault::BadLockWait: settings.push_back("DOOR_LOCK_WAIT=soon"); break;
      case Fault::BadDrive: settings.push_back("DOS_DRIVE_D=" + bbs.DriveC() + "/NO-SUCH-FOLDER"); break;
      case Fault::NoDropFile:
        ASSERT_EQ(mkdir((bbs.DriveC() + "/NOWHERE").c_str(), 0755), 0);
        arguments = {"C:\\NOWHERE"};
        break;
      case Fault::NoRenegadeDat: ASSERT_EQ(remove(bbs.RenegadeDat().c_str()), 0); break;
      case Fault::NotConfigured: ASSERT_EQ(remove(bbs.DoorFile("MORVEN.DAT").c_str()), 0); break;
    }
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door, Logged(arguments, settings)));
    door.Finish();
    std::vector<LogMessage> messages = NewMessages();
    ASSERT_FALSE(messages.empty()) << door.Errors();
    for (const LogMessage& message : messages) {
      EXPECT_EQ(message.priority / 8, kLocal3) << message.text;
    }
    const LogMessage& end = messages.back();
    EXPECT_EQ(end.text.rfind(c.line, 0), 0u) << end.text;
    EXPECT_EQ(end.priority % 8, c.fault == Fault::NotConfigured ? kWarning : kError) << end.text;
    if (c.fault == Fault::NotConfigured) {
      // The line before says where MORVEN.DAT was looked for.
      ASSERT_GE(messages.size(), 2u);
      EXPECT_EQ(messages[messages.size() - 2].text,
                "The door is not configured: " + RealPath(bbs.DoorFile("MORVEN.DAT")) +
                    " cannot be opened (No such file); the configuration editor comes up for a caller at the "
                    "local console, whose drop file gives COM0: as its port.");
    }
    if (c.fault == Fault::NoRenegadeDat) {
      // The sysop's message is logged as well as shown.
      EXPECT_EQ(messages.front().text.rfind("Error Reading RENEGADE.DAT.", 0), 0u) << messages.front().text;
    }
    if (c.fault == Fault::NoDropFile) {
      ASSERT_EQ(rmdir((bbs.DriveC() + "/NOWHERE").c_str()), 0);
    }
  }
}

// DOOR32.SYS gives its node on line 11, and one that cannot be read as a
// DOOR32.SYS is refused with its line named, before any caller is served.
TEST_F(RunEnds, Door32SysGivesItsNodeAndABrokenOneIsRefusedNamingItsLine) {
  const std::string door32 = "1\r\n0\r\n38400\r\nRenegade 1.40\r\n2\r\nNODE TWO\r\nALIAS\r\n50\r\n60\r\n1\r\n7\r\n";
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_EQ(remove(bbs.DoorFile("DOOR.SYS").c_str()), 0);
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("DOOR32.SYS"), door32));
  {
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door, Logged()));
    ContinueAndEnter(door, "9999999");
    EXPECT_EQ(door.Finish(), 0);
    const std::vector<LogMessage> ends = NewEndLines();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text, "node 7, caller \"NODE TWO\": the run ended: normally");
  }
  const struct {
    std::string text;
    std::string problem;
  } broken[] = {
      {"garbage\r\n", "line 1 (the comm type) is \"garbage\", which is no number"},
      {"1\r\n0\r\n38400\r\nRenegade 1.40\r\n2\r\nNODE TWO\r\nALIAS\r\nhigh\r\n60\r\n1\r\n7\r\n",
       "line 8 (the security level) is \"high\", which is no number"},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.problem);
    ASSERT_TRUE(WriteBytes(bbs.DoorFile("DOOR32.SYS"), b.text));
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door, Logged()));
    EXPECT_EQ(door.Finish(), 0);
    const std::string message =
        "The drop file " + RealPath(bbs.DoorFile("DOOR32.SYS")) + " cannot be used: " + b.problem + ".";
    EXPECT_NE(door.Errors().find("ERROR: " + message), std::string::npos) << door.Errors();
    // The caller is served nothing: no title, no question.
    EXPECT_EQ(door.Received().find(kContinueQuestion), std::string::npos) << door.Received();
    const std::vector<LogMessage> ends = NewEndLines();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text, "before a drop file was read: the run ended: " + message);
    EXPECT_EQ(ends[0].priority, kLocal3 * 8 + kError);
  }
  ExpectListsUnchanged();
  ExpectUsersUnchanged();
}

// Two doors started with one node number: the second one warns the sysop
// and serves its caller all the same. A door on another node, or one
// started after the first has died, hears nothing of it.
TEST_F(RunEnds, TwoDoorsOnOneNodeNumberAreWarnedAbout) {
  const std::string warning =
      "WARNING: Another copy of the door is running on node 3; check that each node has a number of its own.";
  DropFile nodeThree;
  nodeThree.node = 3;
  ASSERT_TRUE(bbs.WriteAll(nodeThree));
  DoorOnLink first;
  ASSERT_TRUE(StartLogged(first, Logged()));
  ASSERT_TRUE(first.WaitFor(kContinueQuestion)) << first.Received();
  EXPECT_EQ(first.Errors().find("WARNING"), std::string::npos) << first.Errors();
  NewMessages();

  // The same number in another node's drop file.
  DropFile second = nodeThree;
  second.name = TestUserNames().at(2);
  second.userRecord = 2;
  ASSERT_TRUE(bbs.WriteDropFile(second, bbs.DriveC() + "/NODES/3"));
  {
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door, Logged({"C:\\NODES\\3"})));
    ContinueAndEnter(door, "1000001");
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_NE(door.Errors().find(warning), std::string::npos) << door.Errors();
    EXPECT_EQ(door.Received().find("WARNING"), std::string::npos) << "the caller is not told";
    EXPECT_NE(door.Received().find(ScreenFileText("VALID10", true)), std::string::npos) << door.Received();
    const std::vector<LogMessage> messages = NewMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().text, "node 3, caller \"NODE TWO\": another copy of the door is running on node 3");
    EXPECT_EQ(messages.front().priority, kLocal3 * 8 + kWarning);
  }
  // Another node number is no twin.
  DropFile nodeFive = second;
  nodeFive.node = 5;
  ASSERT_TRUE(bbs.WriteDropFile(nodeFive, bbs.DriveC() + "/NODES/5"));
  {
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door, Logged({"C:\\NODES\\5"})));
    ContinueAndEnter(door, "9999999");
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(door.Errors().find("WARNING"), std::string::npos) << door.Errors();
  }
  // The first door killed, its node's number is free again at once.
  ASSERT_GT(first.Pid(), 0);
  kill(-first.Pid(), SIGKILL);
  first.Finish();
  {
    DoorOnLink door;
    ASSERT_TRUE(StartLogged(door, Logged({"C:\\NODES\\3"})));
    ContinueAndEnter(door, "9999999");
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(door.Errors().find("WARNING"), std::string::npos) << door.Errors();
  }
}

}  // namespace
}  // namespace e2e
