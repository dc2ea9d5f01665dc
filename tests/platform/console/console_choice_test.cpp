// Which terminal the Linux console device takes, by DOOR_CONSOLE. Each case
// runs in a child process in a session of its own, so whether it has a
// controlling terminal is known; the child's exit code tells the answer.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/terminal_view.h"

namespace {

constexpr int kHeadless = 10;
constexpr int kShowing = 20;

void UseSetting(const char* setting) {
  if (setting == nullptr) {
    unsetenv("DOOR_CONSOLE");
  } else {
    setenv("DOOR_CONSOLE", setting, 1);
  }
}

[[noreturn]] void ExitWithChoice() {
  std::_Exit(platform::SystemConsoleDevice().Headless() ? kHeadless : kShowing);
}

// A new session with no controlling terminal.
[[noreturn]] void ChooseWithoutTerminal(const char* setting) {
  setsid();
  UseSetting(setting);
  ExitWithChoice();
}

// A new session whose controlling terminal is a fresh pseudo-terminal.
[[noreturn]] void ChooseWithTerminal(const char* setting) {
  setsid();
  int master = -1;
  int terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) std::_Exit(1);
  if (ioctl(terminal, TIOCSCTTY, 0) != 0) std::_Exit(2);
  UseSetting(setting);
  ExitWithChoice();
}

// A controlling terminal that is also the caller's link on standard input.
[[noreturn]] void LinkOnTheControllingTerminal() {
  setsid();
  int master = -1;
  int terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) std::_Exit(1);
  if (ioctl(terminal, TIOCSCTTY, 0) != 0) std::_Exit(2);
  dup2(terminal, STDIN_FILENO);
  UseSetting(nullptr);
  if (platform::SystemConsoleDevice().Headless()) std::_Exit(3);
  platform::SystemConsoleDevice().LinkUses(STDIN_FILENO);
  ExitWithChoice();
}

// As above, but chosen by a process in a group of its own: the terminal's
// background.
[[noreturn]] void ChooseInTheBackground() {
  setsid();
  int master = -1;
  int terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) std::_Exit(1);
  if (ioctl(terminal, TIOCSCTTY, 0) != 0) std::_Exit(2);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    UseSetting(nullptr);
    ExitWithChoice();
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) std::_Exit(3);
  std::_Exit(WEXITSTATUS(status));
}

}  // namespace

TEST(ConsoleChoice, WithoutATerminalTheConsoleIsHeadless) {
  EXPECT_EXIT(ChooseWithoutTerminal(nullptr), testing::ExitedWithCode(kHeadless), "");
  EXPECT_EXIT(ChooseWithoutTerminal("none"), testing::ExitedWithCode(kHeadless), "");
}

TEST(ConsoleChoice, InsistingOnAMissingTerminalSaysSo) {
  EXPECT_EXIT(ChooseWithoutTerminal("tty"), testing::ExitedWithCode(kHeadless), "DOOR_CONSOLE=tty");
}

TEST(ConsoleChoice, TheControllingTerminalIsTakenUnlessTheSettingIsNone) {
  EXPECT_EXIT(ChooseWithTerminal(nullptr), testing::ExitedWithCode(kShowing), "");
  EXPECT_EXIT(ChooseWithTerminal("tty"), testing::ExitedWithCode(kShowing), "");
  EXPECT_EXIT(ChooseWithTerminal("none"), testing::ExitedWithCode(kHeadless), "");
}

TEST(ConsoleChoice, AProcessInTheTerminalsBackgroundLeavesItAlone) {
  EXPECT_EXIT(ChooseInTheBackground(), testing::ExitedWithCode(kHeadless), "");
}

TEST(ConsoleChoice, ACallerOnTheControllingTerminalTakesItBack) {
  EXPECT_EXIT(LinkOnTheControllingTerminal(), testing::ExitedWithCode(kHeadless), "");
}

TEST(ConsoleSetting, OnlyNoneTtyOrNothingIsUsable) {
  const struct {
    const char* value;  // nullptr: not set
    bool usable;
  } cases[] = {{nullptr, true}, {"", true}, {"none", true}, {"tty", true},
               {"TTY", false}, {"off", false}, {"none ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(not set)");
    if (c.value != nullptr) {
      setenv("DOOR_CONSOLE", c.value, 1);
    } else {
      unsetenv("DOOR_CONSOLE");
    }
    const std::string problem = platform::ConsoleSettingProblem();
    if (c.usable) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(std::string("DOOR_CONSOLE=") + c.value), std::string::npos) << problem;
    }
  }
  unsetenv("DOOR_CONSOLE");
}
