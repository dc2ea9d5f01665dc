// Debian's telnet client against the listen: transport: the door waits on a
// free loopback port, telnet connects from a pseudo-terminal as a person's
// terminal would, and the test types on that terminal and reads telnet's
// screen through libvterm. Character mode must be in force (each key goes
// at once, the door's echo is the only one) and the ID must be taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "door_run.h"
#include "terminal_emulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/door_process.h"

namespace {

using doortest::ChildProcess;
using clients_test::TerminalEmulator;

constexpr int kLimitMs = 20000;

// The door waiting on a free loopback port, and Debian's telnet connected
// to it from a terminal of 25 rows and 80 columns.
class TelnetClient : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(120);
    const std::string telnet = clients_test::FindProgram("telnet");
    if (telnet.empty()) {
      GTEST_SKIP() << "Debian's telnet client is not installed (tools/install_test_clients.sh)";
    }
    std::string why;
    if (!TerminalEmulator::Available(why)) GTEST_SKIP() << why;

    std::string problem;
    ASSERT_TRUE(clients_test::MakeRemoteDemo(folder_.Path(), bbs_, problem)) << problem;
    ASSERT_EQ(pipe2(errors_, O_CLOEXEC), 0);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(clients_test::StartDoor(door_, bbs_,
                                {"DOS_DRIVE_C=" + bbs_.driveC, "DOOR_CONSOLE=none",
                                 "FOSSIL_COM1=listen:127.0.0.1:0"},
                                nothing, -1, errors_[1], problem))
        << problem;
    close(nothing);
    close(errors_[1]);
    errors_[1] = -1;
    const std::string announced = clients_test::ReadLineWith(
        errors_[0], "waiting for a telnet caller on 127.0.0.1:", kLimitMs);
    const int port = clients_test::AnnouncedPort(announced);
    ASSERT_GT(port, 0) << "the door did not say where it listens";

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_t pid = forkpty(&terminal_, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "ansi", 1);
      const std::string portText = std::to_string(port);
      execl(telnet.c_str(), "telnet", "127.0.0.1", portText.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    client_.Adopt(pid);
  }
  void TearDown() override {
    if (terminal_ >= 0) close(terminal_);
    if (errors_[0] >= 0) close(errors_[0]);
    alarm(0);
  }

  bool WaitFor(const char* text) {
    return clients_test::ReadUntil(
        terminal_, screen_, transcript_, [&] { return screen_.Shows(text); }, kLimitMs);
  }
  bool Type(const std::string& keys) { return doortest::WriteAll(terminal_, keys); }
  // The row on which the text stands, or 25.
  int RowWith(const char* text) const {
    int row = 1;
    while (row < 25 && screen_.Row(row).find(text) == std::string::npos) ++row;
    return row;
  }

  doortest::ScratchDir folder_;
  clients_test::DemoBbs bbs_;
  ChildProcess door_;
  ChildProcess client_;
  int errors_[2] = {-1, -1};
  int terminal_ = -1;
  TerminalEmulator screen_{25, 80, clients_test::Charset::kCp437};
  std::string transcript_;
};

TEST_F(TelnetClient, TypingAnIdUpgradesTheCallerAndShowsTheResult) {
  ASSERT_TRUE(WaitFor("Do you wish to continue the process? [Yes]:")) << screen_.Dump();
  EXPECT_TRUE(screen_.Shows("Subscription Validation"));
  EXPECT_EQ(screen_.Cell(3, 29).attribute, 0x1E) << "colours pass through telnet";

  // The door's opening put telnet in character-at-a-time mode: it set its
  // terminal to pass each key at once and to echo nothing itself.
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal_, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "telnet stayed in line mode";

  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitFor("Please enter your 7-digit Subscription ID:")) << screen_.Dump();
  const int row = RowWith("Please enter your 7-digit");

  // Typed keys appear once, from the door's echo, in the blue field, before
  // any Enter: the client echoes nothing itself and buffers no line.
  ASSERT_TRUE(Type("1000001"));
  ASSERT_TRUE(WaitFor("ID: 1000001")) << screen_.Dump();
  EXPECT_EQ(screen_.Text(row, 44, 7), "1000001");
  EXPECT_EQ(screen_.Cell(row, 44).attribute, 0x1F);
  EXPECT_EQ(screen_.Text(row, 51, 7), "       ") << "a second echo follows the field";

  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitFor("MORVEN Version 1.2")) << screen_.Dump();
  EXPECT_TRUE(screen_.Shows("Your $10 subscription is now active."));
  EXPECT_EQ(screen_.Cell(2, 18).character, U'\u2554');
  EXPECT_EQ(screen_.Cell(2, 18).attribute, 0x0A);
  EXPECT_EQ(door_.Finish(kLimitMs), 0);
  // telnet notices the door hanging up and ends by itself.
  clients_test::ReadUntil(terminal_, screen_, transcript_, [] { return false; }, kLimitMs);
  EXPECT_NE(transcript_.find("Connection closed by foreign host"), std::string::npos);
  EXPECT_NE(client_.Finish(kLimitMs), doortest::kKilledAtBound);

  // The ID was used up: it is gone from the door's list of $10 IDs.
  const std::string active = doortest::ReadBytes(bbs_.doorDir + "/ACTIVE10.DAT");
  EXPECT_EQ(active.find("1000001"), std::string::npos) << active;
  EXPECT_NE(active.find("1000002"), std::string::npos) << active;
}

// Backspace of most terminals is DEL (127), which telnet passes on as it is:
// the door takes it as BS, so a typo can be put right.
TEST_F(TelnetClient, ATypoPutRightWithDeleteRedeemsTheId) {
  ASSERT_TRUE(WaitFor("Do you wish to continue the process? [Yes]:")) << screen_.Dump();
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitFor("Please enter your 7-digit Subscription ID:")) << screen_.Dump();
  const int row = RowWith("Please enter your 7-digit");
  ASSERT_TRUE(Type("1000009"));
  ASSERT_TRUE(WaitFor("ID: 1000009")) << screen_.Dump();
  ASSERT_TRUE(Type("\x7f"));
  ASSERT_TRUE(clients_test::ReadUntil(
      terminal_, screen_, transcript_, [&] { return screen_.Text(row, 44, 7) == "100000 "; },
      kLimitMs))
      << "DEL did not take the last digit back:\n" << screen_.Dump();
  ASSERT_TRUE(Type("1\r"));
  ASSERT_TRUE(WaitFor("MORVEN Version 1.2")) << screen_.Dump();
  EXPECT_TRUE(screen_.Shows("Your $10 subscription is now active.")) << screen_.Dump();
  EXPECT_EQ(door_.Finish(kLimitMs), 0);
  const std::string active = doortest::ReadBytes(bbs_.doorDir + "/ACTIVE10.DAT");
  EXPECT_EQ(active.find("1000001"), std::string::npos) << active;
}

}  // namespace
