// Drop files as BBSes and hostile hosts leave them, through the built door:
// a record number line that names no user, DOOR32.SYS in place of DOOR.SYS,
// drop files that never end, and the messages a sysop without a terminal
// reads on standard error.
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "traced_door.h"

namespace e2e {
namespace {

const std::string kNoUserRecord = "Your user record cannot be found. Please tell the sysop.";
// The caller's colour before a refusal: light red.
const std::string kLightRed = kEsc + "[1;31;40m";

// The lines of a drop file text, without their CR LF ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// DOOR32.SYS of 11 lines: comm type, handle, speed, BBS, record (counted
// from 1), real name, alias, security level, minutes left, emulation, node.
std::string Door32Text(int commType, const std::string& record, const std::string& name, int emulation) {
  return Joined({std::to_string(commType), "0", "38400", "Renegade 1.40", record, name, "ALIAS", "50", "60",
                 std::to_string(emulation), "1"});
}

class DropFiles : public DoorTest {
 protected:
  // The caller is refused before anything is spent: told so in light red,
  // the sysop reads it too, and no file has changed.
  void ExpectRefusedWithoutSpending(const DoorOnLink& door, const char* what) const {
    EXPECT_EQ(MissingInOrder(door.Received(), {kIdPrompt, kLightRed + kNoUserRecord + "\r\n", kClosingLines}),
              "")
        << what << "\n"
        << door.Received();
    EXPECT_EQ(CountOf(door.Errors(), kNoUserRecord + "\n"), 1u) << what << ": " << door.Errors();
    EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT"))) << what << ": no log entry was begun";
    EXPECT_EQ(DoorFile("ACTIVE10.DAT"), kActive10) << what;
    ExpectUsersUnchanged();
  }
};

TEST_F(DropFiles, ARecordLineThatHoldsNoNumberNamesNoUserAndNothingIsSpent) {
  const struct {
    const char* what;
    const char* line;  // nullptr: the drop file ends after line 20
  } cases[] = {{"blank", ""}, {"no number", "abc"}, {"out of range", "99999999999"}, {"missing", nullptr}};
  for (const auto& c : cases) {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    std::vector<std::string> lines = Lines(DropFileText(DropFile{}));
    if (c.line == nullptr) {
      lines.resize(20);
    } else {
      lines[25] = c.line;
    }
    ASSERT_TRUE(WriteBytes(bbs.DoorFile("DOOR.SYS"), Joined(lines)));
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ContinueAndEnter(door, "1000001");
    EXPECT_EQ(door.Finish(), 0) << c.what;
    ExpectRefusedWithoutSpending(door, c.what);
  }
}

TEST_F(DropFiles, ARecordLineOfZeroStillUpgradesRecordZero) {
  DropFile caller;
  caller.userRecord = 0;
  ASSERT_TRUE(bbs.WriteAll(caller));
  uint32_t expiryFrom = 0;
  ASSERT_NO_FATAL_FAILURE(RunGrantedLevelTen("1000001", expiryFrom));
  ExpectUsers({{0, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

// A DOOR32.SYS caller of comm type 1 is on COM1's line, here the default
// stdio link.
TEST_F(DropFiles, Door32SysStandsInForAMissingDoorSysAndItsRecordNumberIsTakenAsItIs) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_EQ(remove(bbs.DoorFile("DOOR.SYS").c_str()), 0);
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("DOOR32.SYS"), Door32Text(1, "2", "NODE TWO", 1)));
  uint32_t expiryFrom = 0;
  ASSERT_NO_FATAL_FAILURE(RunGrantedLevelTen("1000001", expiryFrom));
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("NODE TWO", "1000001", "VALID    $10"));
  ExpectUsers({{2, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

TEST_F(DropFiles, ADoor32RecordNumberBelowOneNamesNoUser) {
  for (const char* record : {"0", "-1", "", "two"}) {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    ASSERT_EQ(remove(bbs.DoorFile("DOOR.SYS").c_str()), 0);
    ASSERT_TRUE(WriteBytes(bbs.DoorFile("DOOR32.SYS"), Door32Text(1, record, "NODE TWO", 1)));
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ContinueAndEnter(door, "1000001");
    EXPECT_EQ(door.Finish(), 0) << record;
    ExpectRefusedWithoutSpending(door, record);
  }
}

TEST_F(DropFiles, DoorSysWinsOverDoor32Sys) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  // This one would make a local caller, who never reaches the link.
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("DOOR32.SYS"), Door32Text(0, "3", "NODE THREE", 0)));
  DoorOnLink door;
  ASSERT_TRUE(door.Start(Launch()));
  ContinueAndEnter(door, "9999999");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "9999999", "INVALID"));
}

// A terminal device that gives the lines, then one line that never ends:
// a child keeps writing into the master side of a raw pseudo-terminal, and
// the drop file is a link to its other side.
class EndlessLine {
 public:
  explicit EndlessLine(const std::string& start) {
    int master = -1;
    if (openpty(&master, &slave_, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    path_ = ttyname(slave_);
    pid_ = fork();
    if (pid_ == 0) {
      const std::string run = start + std::string(4096, '9');
      if (write(master, run.data(), run.size()) < 0) _exit(1);
      const std::string more(4096, '9');
      while (write(master, more.data(), more.size()) > 0) {
      }
      _exit(0);
    }
    close(master);
  }
  ~EndlessLine() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
  }
  // The terminal's device path; empty when none could be had.
  const std::string& Path() const { return path_; }

 private:
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string path_;
};

TEST_F(DropFiles, ADropFileThatNeverEndsIsCutAndTheDoorGoesOn) {
  // A DOOR.SYS that is /dev/zero: one endless line of NULs, so its port is
  // no COM port and the caller sits at the local keyboard.
  {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    ASSERT_EQ(remove(bbs.DoorFile("DOOR.SYS").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", bbs.DoorFile("DOOR.SYS").c_str()), 0);
    DoorOnTerminal door;
    ASSERT_TRUE(door.Start(Launch()));
    ASSERT_TRUE(door.WaitForScreen("Do you wish to continue the process?")) << door.Output();
    ASSERT_TRUE(door.Type("n"));
    EXPECT_EQ(door.Finish(), 0);
  }
  // A device that gives nine good lines of a remote caller, then a name
  // that never ends.
  {
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    std::vector<std::string> lines = Lines(DropFileText(DropFile{}));
    lines.resize(9);
    EndlessLine device(Joined(lines));
    ASSERT_FALSE(device.Path().empty());
    ASSERT_EQ(remove(bbs.DoorFile("DOOR.SYS").c_str()), 0);
    ASSERT_EQ(symlink(device.Path().c_str(), bbs.DoorFile("DOOR.SYS").c_str()), 0);
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received() << door.Errors();
    ASSERT_TRUE(door.Send("n"));
    EXPECT_EQ(door.Finish(), 0);
  }
}

TEST_F(DropFiles, WithoutATerminalTheSysopReadsTheMessagesOnStandardError) {
  // The caller is told that the door is not set up; so is the sysop.
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_EQ(remove(bbs.DoorFile("MORVEN.DAT").c_str()), 0);
  {
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_NE(door.Received().find(kNotConfigured), std::string::npos) << door.Received();
    // The sysop's copy says where MORVEN.DAT was looked for and where the
    // editor comes up; the caller reads only the short line.
    EXPECT_EQ(door.Errors(), "\nThe door is not configured: " + RealPath(bbs.DoorFile("MORVEN.DAT")) +
                                 " cannot be opened (No such file); the configuration editor comes up for a caller "
                                 "at the local console, whose drop file gives COM0: as its port.\n" +
                                 kNotConfigured + "\n");
    EXPECT_EQ(door.Received().find("MORVEN.DAT"), std::string::npos) << door.Received();
  }
  // A missing drop file names the Linux paths where it was looked for.
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_EQ(remove(bbs.DoorFile("DOOR.SYS").c_str()), 0);
  {
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(door.Errors(), "\nERROR: Drop file not found.\nPath tried: " + bbs.DoorFile("DOOR.SYS") + ", " +
                                 bbs.DoorFile("DOOR32.SYS") + "\n");
    EXPECT_EQ(door.Received(), "");
  }
}

}  // namespace
}  // namespace e2e
