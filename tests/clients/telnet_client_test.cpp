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

namespace {

using clients_test::ChildProcess;
using clients_test::TerminalEmulator;

constexpr int kLimitMs = 20000;

// The whole text of a file.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TelnetClient, TypingAnIdUpgradesTheCallerAndShowsTheResult) {
  alarm(120);
  const std::string telnet = clients_test::FindProgram("telnet");
  if (telnet.empty()) {
    GTEST_SKIP() << "Debian's telnet client is not installed (tools/install_test_clients.sh)";
  }
  std::string why;
  if (!TerminalEmulator::Available(why)) GTEST_SKIP() << why;

  clients_test::ScratchFolder folder;
  clients_test::DemoBbs bbs;
  std::string problem;
  ASSERT_TRUE(clients_test::MakeRemoteDemo(folder.Path(), bbs, problem)) << problem;
  int errors[2];
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ChildProcess door;
  ASSERT_TRUE(door.StartDoor(bbs,
                             {"DOS_DRIVE_C=" + bbs.driveC, "DOOR_CONSOLE=none",
                              "FOSSIL_COM1=listen:127.0.0.1:0"},
                             nothing, -1, errors[1], problem))
      << problem;
  close(nothing);
  close(errors[1]);
  const std::string announced =
      clients_test::ReadLineWith(errors[0], "waiting for a telnet caller on 127.0.0.1:", kLimitMs);
  const int port = clients_test::AnnouncedPort(announced);
  ASSERT_GT(port, 0) << "the door did not say where it listens";

  // telnet on a terminal of 25 rows and 80 columns.
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "ansi", 1);
    const std::string portText = std::to_string(port);
    execl(telnet.c_str(), "telnet", "127.0.0.1", portText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ChildProcess client;
  client.Adopt(pid);

  TerminalEmulator screen(25, 80, clients_test::Charset::kCp437);
  std::string transcript;
  auto waitFor = [&](const char* text) {
    return clients_test::ReadUntil(
        terminal, screen, transcript, [&] { return screen.Shows(text); }, kLimitMs);
  };
  ASSERT_TRUE(waitFor("Do you wish to continue the process? [Yes]:")) << screen.Dump();
  EXPECT_TRUE(screen.Shows("Subscription Validation"));
  EXPECT_EQ(screen.Cell(3, 29).attribute, 0x1E) << "colours pass through telnet";

  // The door's opening put telnet in character-at-a-time mode: it set its
  // terminal to pass each key at once and to echo nothing itself.
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "telnet stayed in line mode";

  ASSERT_TRUE(clients_test::WriteAll(terminal, "\r"));
  ASSERT_TRUE(waitFor("Please enter your 7-digit Subscription ID:")) << screen.Dump();
  int row = 1;
  while (row < 25 && screen.Row(row).find("Please enter your 7-digit") == std::string::npos) ++row;

  // Typed keys appear once, from the door's echo, in the blue field, before
  // any Enter: the client echoes nothing itself and buffers no line.
  ASSERT_TRUE(clients_test::WriteAll(terminal, "1000001"));
  ASSERT_TRUE(waitFor("ID: 1000001")) << screen.Dump();
  EXPECT_EQ(screen.Text(row, 44, 7), "1000001");
  EXPECT_EQ(screen.Cell(row, 44).attribute, 0x1F);
  EXPECT_EQ(screen.Text(row, 51, 7), "       ") << "a second echo follows the field";

  ASSERT_TRUE(clients_test::WriteAll(terminal, "\r"));
  ASSERT_TRUE(waitFor("MORVEN Version 1.2")) << screen.Dump();
  EXPECT_TRUE(screen.Shows("Your $10 subscription is now active."));
  EXPECT_EQ(screen.Cell(2, 18).character, U'\u2554');
  EXPECT_EQ(screen.Cell(2, 18).attribute, 0x0A);
  EXPECT_EQ(door.WaitForExit(kLimitMs), 0);
  // telnet notices the door hanging up and ends by itself.
  clients_test::ReadUntil(terminal, screen, transcript, [] { return false; }, kLimitMs);
  EXPECT_NE(transcript.find("Connection closed by foreign host"), std::string::npos);
  EXPECT_GE(client.WaitForExit(kLimitMs), 0);

  // The ID was used up: it is gone from the door's list of $10 IDs.
  const std::string active = FileText(bbs.doorDir + "/ACTIVE10.DAT");
  EXPECT_EQ(active.find("1000001"), std::string::npos) << active;
  EXPECT_NE(active.find("1000002"), std::string::npos) << active;
  close(terminal);
  close(errors[0]);
  alarm(0);
}

}  // namespace
