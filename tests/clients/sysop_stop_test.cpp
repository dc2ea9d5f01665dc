// A stop and a continue of the door on the sysop's terminal, as a shell
// with job control makes them: the door runs as a job of bash on a
// pseudo-terminal of 80x25 (DOOR_CONSOLE=tty), its caller on a listen:
// port. SIGTSTP must leave the door's picture, put the terminal's modes
// back and stop the process, so that the shell has the terminal; fg (a
// SIGCONT) must take the terminal again and draw the whole screen, and the
// caller's run goes on to its end.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "door_run.h"
#include "terminal_emulator.h"

namespace {

using clients_test::Charset;
using clients_test::TerminalEmulator;

constexpr int kLimitMs = 20000;

bool SameModes(const termios& first, const termios& second) {
  return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag && first.c_cflag == second.c_cflag &&
         first.c_lflag == second.c_lflag;
}

// The modes a new pseudo-terminal starts with.
bool FreshTerminalModes(termios& modes) {
  int master = -1;
  int terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return false;
  const bool read = tcgetattr(terminal, &modes) == 0;
  close(terminal);
  close(master);
  return read;
}

// The first row that holds the text, or 0.
int RowOf(const TerminalEmulator& screen, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (screen.Row(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

class SysopStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(120);
    if (clients_test::FindProgram("bash").empty()) GTEST_SKIP() << "bash is not installed";
    std::string why;
    if (!TerminalEmulator::Available(why)) GTEST_SKIP() << why;
    ASSERT_FALSE(folder_.Path().empty());
    std::string problem;
    ASSERT_TRUE(clients_test::MakeRemoteDemo(folder_.Path(), bbs_, problem)) << problem;
    errors_ = folder_.Path() + "/door.err";
  }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
    if (master_ >= 0) close(master_);
    alarm(0);
  }

  // Starts bash on a new pseudo-terminal with the modes given; it runs the
  // door as a job, reports the stop, waits for a line, brings the door back
  // with fg and reports its end.
  void StartShell(const termios& modes) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    termios initial = modes;
    const pid_t pid = forkpty(&master_, nullptr, &initial, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(bbs_.doorDir.c_str()) != 0) _exit(126);
      clearenv();
      setenv("PATH", "/usr/bin:/bin", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("DOS_DRIVE_C", bbs_.driveC.c_str(), 1);
      setenv("DOOR_CONSOLE", "tty", 1);
      setenv("FOSSIL_COM1", "listen:127.0.0.1:0", 1);
      setenv("DOOR", MORVEN_BINARY, 1);
      setenv("ERRORS", errors_.c_str(), 1);
      execl("/bin/bash", "bash", "-c",
            "set -m; \"$DOOR\" 'C:\\DOORS\\MORVEN' 2>\"$ERRORS\"; echo \"door stopped $?\"; read -r line; fg; "
            "echo \"door ended $?\"",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    shell_.Adopt(pid);
  }

  // Reads the terminal until the condition holds for its screen.
  bool ReadUntil(const std::function<bool(const TerminalEmulator&)>& condition) {
    return clients_test::ReadUntil(master_, screen_, transcript_, [&] { return condition(screen_); }, kLimitMs);
  }

  // The port the door announced in its error file, within the limit.
  int AnnouncedPort() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    for (;;) {
      const std::string text = clients_test::FileText(errors_);
      const size_t at = text.find("waiting for a telnet caller on ");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        return clients_test::AnnouncedPort(text.substr(0, text.find('\n', at)));
      }
      if (std::chrono::steady_clock::now() >= deadline) return 0;
      // Whatever the terminal shows meanwhile is kept; a short read, then
      // another look at the file.
      clients_test::ReadUntil(master_, screen_, transcript_, [] { return false; }, 50);
    }
  }

  termios Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }

  clients_test::ScratchFolder folder_;
  clients_test::DemoBbs bbs_;
  clients_test::ChildProcess shell_;
  std::string errors_;
  int master_ = -1;
  int caller_ = -1;
  TerminalEmulator screen_{25, 80, Charset::kUtf8};
  std::string transcript_;
};

TEST_F(SysopStopTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  termios cooked{};
  ASSERT_TRUE(FreshTerminalModes(cooked));
  ASSERT_NE(cooked.c_lflag & ICANON, 0u);
  ASSERT_NO_FATAL_FAILURE(StartShell(cooked));
  const int port = AnnouncedPort();
  ASSERT_GT(port, 0) << clients_test::FileText(errors_) << transcript_;
  caller_ = clients_test::ConnectToLoopback(port);
  ASSERT_GE(caller_, 0);

  auto doorShown = [](const TerminalEmulator& s) {
    return s.Shows("Do you wish to continue the process? [Yes]:") && s.Text(25, 61, 3) == "KP:";
  };
  ASSERT_TRUE(ReadUntil(doorShown)) << screen_.Dump();
  EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), 0u) << "the door's terminal is raw";
  const int promptRow = RowOf(screen_, "Do you wish to continue");

  // The stop, as the shell's job would get it.
  const pid_t door = tcgetpgrp(master_);
  ASSERT_GT(door, 0);
  ASSERT_NE(door, shell_.Pid()) << "the door runs as a job of its own";
  ASSERT_EQ(kill(door, SIGTSTP), 0);
  ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return s.Shows("door stopped 148"); }))
      << "the door did not stop\n" << screen_.Dump();
  EXPECT_TRUE(SameModes(Modes(), cooked)) << "the terminal's modes were not put back";
  // The door's picture stays, the shell's lines below it.
  const int prompt = RowOf(screen_, "Do you wish to continue");  // scrolled up by the shell's lines
  const int stopped = RowOf(screen_, "door stopped 148");
  EXPECT_GT(prompt, 0) << screen_.Dump();
  EXPECT_GT(stopped, prompt + 10) << screen_.Dump();
  int statusRow = 0;
  for (int row = prompt; row < stopped; ++row) {
    if (screen_.Text(row, 61, 3) == "KP:") statusRow = row;
  }
  EXPECT_GT(statusRow, prompt) << "the status line stays above the shell's lines\n" << screen_.Dump();

  // fg: the door continues in the foreground and draws its whole screen.
  ASSERT_EQ(write(master_, "\r", 1), 1);
  ASSERT_TRUE(ReadUntil([&](const TerminalEmulator& s) { return doorShown(s) && !s.Shows("door stopped"); }))
      << "the door did not draw its screen again\n" << screen_.Dump();
  EXPECT_EQ(RowOf(screen_, "Do you wish to continue"), promptRow) << screen_.Dump();
  EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), 0u) << "the door's terminal is raw again";

  // The caller's run goes on to its end.
  ASSERT_TRUE(clients_test::WriteAll(caller_, "\r"));
  ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return s.Shows("Please enter your 7-digit"); }))
      << screen_.Dump();
  ASSERT_TRUE(clients_test::WriteAll(caller_, "1000001\r"));
  ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return s.Shows("door ended"); })) << screen_.Dump();
  EXPECT_TRUE(screen_.Shows("door ended 0")) << screen_.Dump();
  EXPECT_TRUE(SameModes(Modes(), cooked)) << "the terminal's modes were not put back at the end";
  EXPECT_EQ(shell_.WaitForExit(kLimitMs), 0);
}

}  // namespace
