// The door under a host that gives it a pseudo-terminal as its standard
// input, output and error and as its controlling terminal, the way hosts
// built on node-pty, telnetd and ssh start a door. The test is the host: it
// types on the other side and reads the screen through libvterm. The door
// must take keys one at a time without the terminal's own echo, take CR as
// CR, send LF as LF, let Ctrl-C be a key, and give the terminal back with
// the settings it found; a host that goes away is a lost carrier.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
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

// Every field of two terminal settings that the door could change.
void ExpectSameModes(const termios& after, const termios& before) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0) << "the control characters";
}

class PtyHost : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(120);
    // A crash of the door writes no core file into the scratch folder.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::string why;
    if (!TerminalEmulator::Available(why)) GTEST_SKIP() << why;
    std::string problem;
    ASSERT_TRUE(clients_test::MakeRemoteDemo(folder_.Path(), bbs_, problem)) << problem;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &terminal_, nullptr, nullptr, &size), 0);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Settings of the host's own: a cooked line with a few choices of its
    // own, all of which must come back as they were.
    termios modes{};
    ASSERT_EQ(tcgetattr(terminal_, &modes), 0);
    modes.c_iflag |= ICRNL | IXON | IMAXBEL;
    modes.c_oflag |= OPOST | ONLCR;
    modes.c_lflag |= ECHO | ICANON | ISIG | IEXTEN | ECHOE;
    modes.c_cc[VINTR] = 3;
    modes.c_cc[VMIN] = 1;
    ASSERT_EQ(tcsetattr(terminal_, TCSANOW, &modes), 0);
    ASSERT_EQ(tcgetattr(terminal_, &before_), 0);
    ASSERT_TRUE(clients_test::StartDoorOnTerminal(door_, bbs_, {"DOS_DRIVE_C=" + bbs_.driveC}, terminal_, problem))
        << problem;
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (terminal_ >= 0) close(terminal_);
    alarm(0);
  }

  bool WaitFor(const char* text) {
    return clients_test::ReadUntil(
        master_, screen_, transcript_, [&] { return screen_.Shows(text); }, kLimitMs);
  }
  void Type(const std::string& keys) { ASSERT_TRUE(doortest::WriteAll(master_, keys)); }

  // The row on which the text stands, or 0.
  int RowWith(const char* text) const {
    for (int row = 1; row <= 25; ++row) {
      if (screen_.Row(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }

  doortest::ScratchDir folder_;
  clients_test::DemoBbs bbs_;
  ChildProcess door_;
  int master_ = -1;
  int terminal_ = -1;  // the host's own descriptor of the terminal side
  termios before_{};
  TerminalEmulator screen_{25, 80, clients_test::Charset::kCp437};
  std::string transcript_;
};

TEST_F(PtyHost, TheCallerRedeemsAnIdAndTheTerminalIsGivenBackAsFound) {
  ASSERT_TRUE(WaitFor("Do you wish to continue the process? [Yes]:")) << screen_.Dump();
  termios during{};
  ASSERT_EQ(tcgetattr(terminal_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << "no echo, editing or signals";
  EXPECT_EQ(during.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u) << "CR stays CR";
  EXPECT_EQ(during.c_oflag & OPOST, 0u) << "LF stays LF";
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(transcript_.find("\r\r\n"), std::string::npos) << "a line end went out as CR CR LF";
  // The terminal is the caller's: nothing of the local console reaches it,
  // not even the start-up's empty line. The first byte is the door's own
  // screen clearing.
  EXPECT_EQ(transcript_.rfind("\x1b[", 0), 0u) << "before the title: " << transcript_.substr(0, 20);

  // Ctrl-C is a key the door does not take; a signal would end the call.
  Type("\x03y");
  ASSERT_TRUE(WaitFor("Please enter your 7-digit Subscription ID:")) << screen_.Dump();
  const int row = RowWith("Please enter your 7-digit");
  Type("1000001");
  ASSERT_TRUE(WaitFor("ID: 1000001")) << screen_.Dump();
  EXPECT_EQ(screen_.Text(row, 51, 7), "       ") << "the terminal echoed the keys a second time";
  Type("\r");
  ASSERT_TRUE(WaitFor("MORVEN Version 1.2")) << screen_.Dump();
  EXPECT_TRUE(screen_.Shows("Your $10 subscription is now active.")) << screen_.Dump();
  EXPECT_EQ(door_.Finish(kLimitMs), 0);

  termios after{};
  ASSERT_EQ(tcgetattr(terminal_, &after), 0);
  ExpectSameModes(after, before_);
  EXPECT_EQ(fcntl(terminal_, F_GETFL) & O_NONBLOCK, 0) << "the terminal stays non-blocking";
  const std::string active = doortest::ReadBytes(bbs_.doorDir + "/ACTIVE10.DAT");
  EXPECT_EQ(active.find("1000001"), std::string::npos) << active;
  EXPECT_NE(active.find("1000002"), std::string::npos) << active;
}

TEST_F(PtyHost, AStopSignalEndsTheCallWithTheTerminalGivenBackAsFound) {
  ASSERT_TRUE(WaitFor("Do you wish to continue the process? [Yes]:")) << screen_.Dump();
  Type("y");
  ASSERT_TRUE(WaitFor("Please enter your 7-digit Subscription ID:")) << screen_.Dump();
  ASSERT_EQ(kill(door_.Pid(), SIGTERM), 0);
  // The link itself is up: the closing lines still reach the caller.
  ASSERT_TRUE(WaitFor("MORVEN Version 1.2")) << screen_.Dump();
  EXPECT_EQ(door_.Finish(kLimitMs), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal_, &after), 0);
  ExpectSameModes(after, before_);
}

TEST_F(PtyHost, ADoorThatCrashesStillGivesTheTerminalBack) {
  ASSERT_TRUE(WaitFor("Do you wish to continue the process? [Yes]:")) << screen_.Dump();
  ASSERT_EQ(kill(door_.Pid(), SIGABRT), 0);
  EXPECT_EQ(door_.Finish(kLimitMs), doortest::kEndedBySignal) << "the crash takes its course";
  EXPECT_EQ(door_.EndSignal(), SIGABRT);
  termios after{};
  ASSERT_EQ(tcgetattr(terminal_, &after), 0);
  ExpectSameModes(after, before_);
}

TEST_F(PtyHost, AHostThatGoesAwayIsALostCarrierAndTheDoorEnds) {
  ASSERT_TRUE(WaitFor("Do you wish to continue the process? [Yes]:")) << screen_.Dump();
  Type("y");
  ASSERT_TRUE(WaitFor("Please enter your 7-digit Subscription ID:")) << screen_.Dump();
  Type("10000");
  ASSERT_TRUE(WaitFor("ID: 10000")) << screen_.Dump();
  // The host closes its side: the terminal hangs up (SIGHUP, then EIO),
  // and the door must end by itself, its settings' return not waiting on
  // the dead terminal.
  close(master_);
  master_ = -1;
  EXPECT_EQ(door_.Finish(kLimitMs), 0) << "the door did not end after the hang-up";
  const std::string active = doortest::ReadBytes(bbs_.doorDir + "/ACTIVE10.DAT");
  EXPECT_NE(active.find("1000001"), std::string::npos) << "nothing was redeemed: " << active;
}

}  // namespace
