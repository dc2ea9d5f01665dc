// The last bytes a caller receives when the door session layer ends the
// session because the caller's time is used up: the time, the message and
// then the closing lines, byte for byte, on every kind of link the door
// serves: standard input and output, a telnet caller on listen:, and a
// serial line (a pseudo-terminal pair made by socat).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/door_entry.h"
#include "door_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/door_process.h"
#include "tests/support/loopback.h"

namespace {

using doortest::ChildProcess;

constexpr int kLimitMs = 20000;

// The end of the first prompt, after which the key wait finds no time left.
const std::string kPromptEnd = "[Yes]: \x1b[1;36;40m";

// The closing lines as every end writes them, in cyan.
std::string ClosingLineBytes() {
  return std::string("\x1b[0;36;40m\r\nMORVEN Version 1.2\r\n") + kNoticeLine + "\r\n";
}

// Sets the seconds left (line 18) of the demo's DOOR.SYS.
bool SetSecondsLeft(const clients_test::DemoBbs& bbs, const std::string& seconds) {
  const std::string path = bbs.doorDir + "/DOOR.SYS";
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  size_t start = 0;
  for (int line = 1; line < 18; ++line) {
    start = text.find("\r\n", start);
    if (start == std::string::npos) return false;
    start += 2;
  }
  const size_t end = text.find("\r\n", start);
  if (end == std::string::npos) return false;
  text.replace(start, end - start, seconds);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Reads fd until the door's end closes it (the door's exit closes every
// link), then waits for the door's exit code. socat keeps its side of a
// line open after the door has gone, so there the stream ends when the
// notice line has come and nothing else follows for a second. A slow
// caller reads a few bytes at a time with a pause after each read.
std::string ReadToTheEnd(int fd, ChildProcess& door, int& exitCode, size_t readSize = 4096,
                         int pauseMs = 0) {
  std::string received;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) {
      if (received.find(kNoticeLine) != std::string::npos) break;
      continue;
    }
    const ssize_t got = read(fd, buffer, readSize);
    if (got <= 0) break;  // end of the stream, or EIO once a line hung up
    received.append(buffer, static_cast<size_t>(got));
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  exitCode = door.Finish(kLimitMs);
  return received;
}

// What followed the first prompt.
std::string AfterThePrompt(const std::string& received) {
  const size_t at = received.rfind(kPromptEnd);
  return at == std::string::npos ? "<no prompt in " + std::to_string(received.size()) + " bytes>"
                                 : received.substr(at + kPromptEnd.size());
}

// Control bytes as escapes, for readable failure messages.
std::string Visible(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

enum class Link { kStdio, kListen, kSerial };

struct Case {
  Link link;
  const char* secondsLeft;
  const char* timeLine;
};

class SessionEndOnEveryLink : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    alarm(120);
    std::string problem;
    ASSERT_TRUE(clients_test::MakeRemoteDemo(folder_.Path(), bbs_, problem)) << problem;
    ASSERT_TRUE(SetSecondsLeft(bbs_, GetParam().secondsLeft));
  }
  void TearDown() override {
    if (socat_.Pid() > 0) kill(socat_.Pid(), SIGTERM);
    alarm(0);
  }

  // Runs the door on the link; every byte the caller received.
  std::string RunOn(Link link, int& exitCode) {
    std::string problem;
    const std::vector<std::string> base = {"DOS_DRIVE_C=" + bbs_.driveC, "DOOR_CONSOLE=none"};
    if (link == Link::kStdio) {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "<no socket pair>";
      const bool started = clients_test::StartDoor(door_, bbs_, base, ends[1], ends[1], -1, problem);
      close(ends[1]);
      std::string received = started ? ReadToTheEnd(ends[0], door_, exitCode) : problem;
      close(ends[0]);
      return received;
    }
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (link == Link::kListen) {
      int errors[2];
      if (pipe2(errors, O_CLOEXEC) != 0) return "<no pipe>";
      std::vector<std::string> settings = base;
      settings.push_back("FOSSIL_COM1=listen:127.0.0.1:0");
      const bool started = clients_test::StartDoor(door_, bbs_, settings, nothing, nothing, errors[1], problem);
      close(errors[1]);
      close(nothing);
      if (!started) return problem;
      const int port = clients_test::AnnouncedPort(clients_test::ReadLineWith(
          errors[0], "waiting for a telnet caller on 127.0.0.1:", kLimitMs));
      close(errors[0]);
      const int caller = port > 0 ? doortest::ConnectToLoopback(port) : -1;
      if (caller < 0) return "<cannot reach the door's port>";
      std::string received = ReadToTheEnd(caller, door_, exitCode);
      close(caller);
      return received;
    }
    // A serial line: socat joins two pseudo-terminals, the door takes one,
    // the test is the modem on the other.
    const std::string socat = clients_test::FindProgram("socat");
    const std::string doorSide = folder_.Path() + "/line-door";
    const std::string modemSide = folder_.Path() + "/line-modem";
    const pid_t pid = fork();
    if (pid == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDERR_FILENO);
      const std::string a = "pty,raw,echo=0,link=" + doorSide;
      const std::string b = "pty,raw,echo=0,link=" + modemSide;
      execl(socat.c_str(), "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    socat_.Adopt(pid);
    struct stat info {};
    for (int turn = 0; turn < 200; ++turn) {
      if (stat(doorSide.c_str(), &info) == 0 && stat(modemSide.c_str(), &info) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int modem = open(modemSide.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (modem < 0) {
      close(nothing);
      return "<socat made no line>";
    }
    std::vector<std::string> settings = base;
    settings.push_back("FOSSIL_COM1=serial:" + doorSide);
    const bool started = clients_test::StartDoor(door_, bbs_, settings, nothing, nothing, -1, problem);
    close(nothing);
    std::string received = started ? ReadToTheEnd(modem, door_, exitCode) : problem;
    close(modem);
    return received;
  }

  doortest::ScratchDir folder_;
  clients_test::DemoBbs bbs_;
  ChildProcess door_;
  ChildProcess socat_;
};

TEST_P(SessionEndOnEveryLink, TimeUsedUpGivesTheTimeTheMessageAndTheClosingLines) {
  if (GetParam().link == Link::kSerial && clients_test::FindProgram("socat").empty()) {
    GTEST_SKIP() << "socat is not installed (tools/install_test_clients.sh)";
  }
  int exitCode = -1;
  const std::string received = RunOn(GetParam().link, exitCode);
  const std::string expected = std::string("\x1b[1;31;40m") + GetParam().timeLine + "\r\n" +
                               "\r\n* Daily time limit has been exceeded!\r\n" + ClosingLineBytes();
  EXPECT_EQ(Visible(AfterThePrompt(received)), Visible(expected));
  EXPECT_EQ(exitCode, 0);
}

// A caller who takes 2 KB a second, through a socket that holds little,
// while a long title is still on its way when the time runs out: the door
// waits for the caller as long as output keeps leaving, and every byte of
// the title, the message and the closing lines arrives.
TEST(SlowCaller, GetsTheWholeTitleAndTheClosingLines) {
  alarm(120);
  doortest::ScratchDir folder;
  clients_test::DemoBbs bbs;
  std::string problem;
  ASSERT_TRUE(clients_test::MakeRemoteDemo(folder.Path(), bbs, problem)) << problem;
  ASSERT_TRUE(SetSecondsLeft(bbs, "0"));
  std::string title;
  {
    std::ifstream in(bbs.doorDir + "/TITLE.ANS", std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    title = whole.str();
  }
  std::string longTitle;
  for (int line = 0; line < 100; ++line) {
    longTitle += "\x1b[0;37;40mline " + std::to_string(line) + " of a long title \xB0\xB1\xB2\xDB" +
                 std::string(40, '.') + "\r\n";
  }
  longTitle += title;
  {
    std::ofstream out(bbs.doorDir + "/TITLE.ANS", std::ios::binary | std::ios::trunc);
    out << longTitle;
  }
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const int small = 1;  // the kernel takes its least
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ChildProcess door;
  ASSERT_TRUE(clients_test::StartDoor(door, bbs, {"DOS_DRIVE_C=" + bbs.driveC, "DOOR_CONSOLE=none"}, ends[1],
                             ends[1], -1, problem))
      << problem;
  close(ends[1]);
  int exitCode = -1;
  const std::string received = ReadToTheEnd(ends[0], door, exitCode, 200, 100);
  close(ends[0]);
  EXPECT_NE(received.find(longTitle.substr(0, longTitle.size() - title.size())), std::string::npos)
      << "the long title did not arrive whole";
  const std::string expected = std::string("\x1b[1;31;40m00:00:00\r\n") +
                               "\r\n* Daily time limit has been exceeded!\r\n" + ClosingLineBytes();
  EXPECT_EQ(Visible(AfterThePrompt(received)), Visible(expected));
  EXPECT_EQ(exitCode, 0);
  alarm(0);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const char* links[] = {"Stdio", "Listen", "Serial"};
  return std::string(links[static_cast<int>(info.param.link)]) +
         (info.param.secondsLeft[0] == '-' ? "Negative" : "Zero");
}

INSTANTIATE_TEST_SUITE_P(EveryLink, SessionEndOnEveryLink,
                         ::testing::Values(Case{Link::kStdio, "0", "00:00:00"},
                                           Case{Link::kStdio, "-30", "-00:00:30"},
                                           Case{Link::kListen, "0", "00:00:00"},
                                           Case{Link::kListen, "-30", "-00:00:30"},
                                           Case{Link::kSerial, "0", "00:00:00"},
                                           Case{Link::kSerial, "-30", "-00:00:30"}),
                         CaseName);

}  // namespace
