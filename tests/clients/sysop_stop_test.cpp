// A stop and a continue of the door on the sysop's terminal, as a shell
// with job control makes them: the door runs as a job of bash on a
// pseudo-terminal of 80x25 (DOOR_CONSOLE=tty), its caller on a listen:
// port. SIGTSTP must leave the door's picture, put the terminal's modes
// back and stop the process, so that the shell has the terminal; fg must
// take the terminal again and draw the whole screen; after bg the door goes
// on serving its caller without touching the terminal; after a SIGSTOP,
// which the door cannot see, the continue takes the terminal again. In
// every case the caller's run goes on to its end.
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
#include "tests/support/scratch_dir.h"
#include "tests/support/door_process.h"
#include "tests/support/loopback.h"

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

// True when the door's screen fills the terminal with the text on it and
// the status line on row 25.
bool DoorShows(const TerminalEmulator& screen, const std::string& text) {
  return screen.Shows(text) && screen.Text(25, 61, 3) == "KP:";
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
  // door as a job and reports its stop, then runs the commands (each after
  // a line typed on the terminal) and reports the door's end.
  void StartShell(const termios& modes, const std::string& afterStop) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    termios initial = modes;
    const std::string script = "set -m; \"$DOOR\" 'C:\\DOORS\\MORVEN' 2>\"$ERRORS\"; echo \"door stopped $?\"; " +
                               afterStop + "; echo \"door ended $?\"";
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
      execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    shell_.Adopt(pid);
  }

  // Reads the terminal until the condition holds for its screen.
  bool ReadUntil(const std::function<bool(const TerminalEmulator&)>& condition) {
    return clients_test::ReadUntil(master_, screen_, transcript_, [&] { return condition(screen_); }, kLimitMs);
  }

  // The port the door announced in its error file, within the limit;
  // whatever the terminal shows meanwhile is kept.
  int AnnouncedPort() {
    return clients_test::PortAnnouncedIn(errors_, kLimitMs, [this] {
      clients_test::ReadUntil(master_, screen_, transcript_, [] { return false; }, 50);
    });
  }

  // The shell runs the door with a caller on line, up to the door's first
  // question on the terminal.
  void RunToTheFirstQuestion(const std::string& afterStop) {
    ASSERT_TRUE(FreshTerminalModes(cooked_));
    ASSERT_NE(cooked_.c_lflag & ICANON, 0u);
    ASSERT_NO_FATAL_FAILURE(StartShell(cooked_, afterStop));
    const int port = AnnouncedPort();
    ASSERT_GT(port, 0) << doortest::ReadBytes(errors_) << transcript_;
    caller_ = doortest::ConnectToLoopback(port);
    ASSERT_GE(caller_, 0);
    ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return DoorShows(s, "Do you wish to continue"); }))
        << screen_.Dump();
    EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), 0u) << "the door's terminal is raw";
    firstQuestionRow_ = RowOf(screen_, "Do you wish to continue");
    door_ = tcgetpgrp(master_);
    ASSERT_GT(door_, 0);
    ASSERT_NE(door_, shell_.Pid()) << "the door runs as a job of its own";
  }

  // As above; then the door gets SIGTSTP as a job would. Checks that the
  // door's picture stays, with the shell's lines below it, and that the
  // terminal's modes are the shell's again.
  void StopAtTheFirstQuestion(const std::string& afterStop) {
    ASSERT_NO_FATAL_FAILURE(RunToTheFirstQuestion(afterStop));
    ASSERT_EQ(kill(door_, SIGTSTP), 0);
    ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return s.Shows("door stopped 148"); }))
        << "the door did not stop\n" << screen_.Dump();
    EXPECT_TRUE(SameModes(Modes(), cooked_)) << "the terminal's modes were not put back";
    const int question = RowOf(screen_, "Do you wish to continue");  // scrolled up by the shell's lines
    const int stopped = RowOf(screen_, "door stopped 148");
    EXPECT_GT(question, 0) << screen_.Dump();
    int statusRow = 0;
    for (int row = question; row < stopped; ++row) {
      if (screen_.Text(row, 61, 3) == "KP:") statusRow = row;
    }
    EXPECT_GT(statusRow, question) << "the status line stays above the shell's lines\n" << screen_.Dump();
  }

  // Enter at the shell's fg: the door continues in the foreground, draws its
  // whole screen again where its first question was, and is raw again.
  void ExpectRedrawnInTheForeground() {
    ASSERT_EQ(write(master_, "\r", 1), 1);
    ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) {
      return DoorShows(s, "Do you wish to continue") && !s.Shows("door stopped");
    })) << "the door did not draw its screen again\n" << screen_.Dump();
    EXPECT_EQ(RowOf(screen_, "Do you wish to continue"), firstQuestionRow_) << screen_.Dump();
    EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), 0u) << "the door's terminal is raw again";
  }

  // The caller answers the question and the door, in the foreground, shows
  // the ID prompt.
  void CallerReachesTheIdPrompt() {
    ASSERT_TRUE(doortest::WriteAll(caller_, "\r"));
    ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return DoorShows(s, "Please enter your 7-digit"); }))
        << screen_.Dump();
  }

  // The caller types an ID; the door ends, the shell says how, and the
  // terminal has the shell's modes.
  void CallerFinishes(const termios& shellModes) {
    ASSERT_TRUE(doortest::WriteAll(caller_, "1000001\r"));
    ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return s.Shows("door ended"); })) << screen_.Dump();
    EXPECT_TRUE(screen_.Shows("door ended 0")) << screen_.Dump();
    EXPECT_TRUE(SameModes(Modes(), shellModes)) << "the terminal's modes are not the shell's at the end";
    EXPECT_EQ(shell_.Finish(kLimitMs), 0);
  }

  termios Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }

  doortest::ScratchDir folder_;
  clients_test::DemoBbs bbs_;
  doortest::ChildProcess shell_;
  std::string errors_;
  int master_ = -1;
  int caller_ = -1;
  TerminalEmulator screen_{25, 80, Charset::kUtf8};
  std::string transcript_;
  termios cooked_{};          // the terminal's modes before the door
  int firstQuestionRow_ = 0;  // where the door drew its first question
  pid_t door_ = -1;           // the door's process group
};

TEST_F(SysopStopTest, StopGivesTheTerminalBackAndFgTakesItAgain) {
  ASSERT_NO_FATAL_FAILURE(StopAtTheFirstQuestion("read -r line; fg"));

  // fg: the door continues in the foreground and draws its whole screen.
  ASSERT_NO_FATAL_FAILURE(ExpectRedrawnInTheForeground());

  // The caller's run goes on to its end.
  ASSERT_NO_FATAL_FAILURE(CallerReachesTheIdPrompt());
  CallerFinishes(cooked_);
}

TEST_F(SysopStopTest, InTheBackgroundTheDoorServesItsCallerAndLeavesTheTerminalAlone) {
  ASSERT_NO_FATAL_FAILURE(StopAtTheFirstQuestion("bg; read -r line; fg"));

  // bg: the door runs on for its caller without touching the terminal.
  ASSERT_TRUE(doortest::WriteAll(caller_, "\r"));
  TerminalEmulator callerScreen(25, 80, Charset::kCp437);
  std::string callerTranscript;
  ASSERT_TRUE(clients_test::ReadUntil(
      caller_, callerScreen, callerTranscript, [&] { return callerScreen.Shows("Please enter your 7-digit"); },
      kLimitMs))
      << "the door did not go on in the background\n" << callerScreen.Dump();
  // Whatever the door might have drawn meanwhile would be here by now.
  clients_test::ReadUntil(master_, screen_, transcript_, [] { return false; }, 500);
  EXPECT_FALSE(screen_.Shows("Please enter your 7-digit")) << "the door drew in the background\n" << screen_.Dump();
  EXPECT_TRUE(SameModes(Modes(), cooked_)) << "the door set its modes in the background";

  // fg: now the door takes the terminal and shows where its caller is.
  ASSERT_EQ(write(master_, "\r", 1), 1);
  ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return DoorShows(s, "Please enter your 7-digit"); }))
      << screen_.Dump();
  EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), 0u) << "the door's terminal is raw again";
  CallerFinishes(cooked_);
}

TEST_F(SysopStopTest, AfterAStopItCannotSeeTheDoorTakesTheTerminalAgainAtTheContinue) {
  ASSERT_NO_FATAL_FAILURE(RunToTheFirstQuestion("read -r line; fg"));
  ASSERT_EQ(kill(door_, SIGSTOP), 0);
  ASSERT_TRUE(ReadUntil([](const TerminalEmulator& s) { return s.Shows("door stopped 147"); }))
      << "the door did not stop\n" << screen_.Dump();
  // The shell sets modes of its own while the door is stopped (and puts
  // them back once the door has ended).
  termios shells = Modes();
  shells.c_lflag |= ICANON | ECHO;
  shells.c_iflag |= ICRNL;
  ASSERT_EQ(tcsetattr(master_, TCSANOW, &shells), 0);

  ASSERT_NO_FATAL_FAILURE(ExpectRedrawnInTheForeground());
  ASSERT_NO_FATAL_FAILURE(CallerReachesTheIdPrompt());
  CallerFinishes(shells);
}

}  // namespace
