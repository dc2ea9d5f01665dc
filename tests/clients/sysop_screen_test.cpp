// The sysop's screen through tmux while a caller is on line: the door runs
// in an 80x25 tmux pane as its terminal (DOOR_CONSOLE=tty) with its caller
// on a listen: port, and the pane is read with capture-pane, colours
// included, through libvterm. Row 25 holds the status line with its fields
// and counters, row 24 stays untouched, the door's output is in rows 1-23.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "door_run.h"
#include "terminal_emulator.h"

namespace {

using clients_test::Charset;
using clients_test::TerminalEmulator;

constexpr int kLimitMs = 20000;

// The whole text of a file, or empty.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A socket connected to the loopback port, or -1.
int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The minutes and seconds of an M:SS counter, in seconds; -1 when the
// text is no counter.
int CounterSeconds(const std::string& text) {
  std::smatch match;
  if (!std::regex_match(text, match, std::regex(R"(\s*(\d+):([0-5]\d)\s*)"))) return -1;
  return std::stoi(match[1]) * 60 + std::stoi(match[2]);
}

// A tmux server of its own (its socket in the scratch folder) running the
// door in one pane of 80x25 without tmux's own status bar.
class SysopScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(120);
    tmux_ = clients_test::FindProgram("tmux");
    if (tmux_.empty()) GTEST_SKIP() << "Debian's tmux is not installed (tools/install_test_clients.sh)";
    std::string why;
    if (!TerminalEmulator::Available(why)) GTEST_SKIP() << why;
    ASSERT_FALSE(folder_.Path().empty());
    std::string problem;
    ASSERT_TRUE(clients_test::MakeRemoteDemo(folder_.Path(), bbs_, problem)) << problem;

    const std::string& f = folder_.Path();
    socket_ = f + "/tmux.sock";
    errors_ = f + "/door.err";
    std::ofstream(f + "/tmux.conf") << "set -g status off\nset -g remain-on-exit on\n";
    std::ofstream(f + "/door.sh") << "cd '" << bbs_.doorDir << "' && DOS_DRIVE_C='" << bbs_.driveC
                                  << "' DOOR_CONSOLE=tty FOSSIL_COM1=listen:127.0.0.1:0 exec '"
                                  << MORVEN_BINARY << "' 'C:\\DOORS\\MORVEN' 2>'" << errors_
                                  << "'\n";
    ASSERT_EQ(Tmux({"-f", f + "/tmux.conf", "new-session", "-d", "-x", "80", "-y", "25",
                    "sh " + f + "/door.sh"}),
              0);
    started_ = true;
  }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
    if (started_) Tmux({"kill-server"});
    alarm(0);
  }

  // One tmux command on this test's server; its exit status.
  int Tmux(std::vector<std::string> arguments, std::string* output = nullptr) {
    arguments.insert(arguments.begin(), {tmux_, "-S", socket_});
    // UTF-8, so that the door's line drawing reaches the pane as it is.
    return clients_test::RunCommand(arguments, {"LC_ALL=C.UTF-8"}, output, kLimitMs);
  }

  // The pane now, with colours, in an emulator of the pane's size.
  std::unique_ptr<TerminalEmulator> Capture() {
    std::string lines;
    Tmux({"capture-pane", "-p", "-e", "-N"}, &lines);
    auto screen = std::make_unique<TerminalEmulator>(25, 80, Charset::kUtf8);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != '\n') {
        text.push_back(lines[i]);
      } else if (i + 1 < lines.size()) {
        text += "\x1b[0m\r\n";  // each line starts in the default colours
      }
    }
    screen->Feed(text);
    return screen;
  }

  // Captures the pane until the condition holds for it, within the limit.
  std::unique_ptr<TerminalEmulator> CaptureWhen(
      const std::function<bool(const TerminalEmulator&)>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    std::unique_ptr<TerminalEmulator> screen = Capture();
    while (!condition(*screen) && std::chrono::steady_clock::now() < deadline) {
      usleep(100 * 1000);
      screen = Capture();
    }
    return screen;
  }

  // The port the door announced in its error file, within the limit.
  int AnnouncedPort() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    for (;;) {
      const std::string text = FileText(errors_);
      const size_t at = text.find("waiting for a telnet caller on ");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        return clients_test::AnnouncedPort(text.substr(0, text.find('\n', at)));
      }
      if (std::chrono::steady_clock::now() >= deadline) return 0;
      usleep(50 * 1000);
    }
  }

  // Sends keys as the caller.
  void Type(const std::string& keys) { ASSERT_TRUE(clients_test::WriteAll(caller_, keys)); }

  // Takes what the door sends until it hangs up, within the limit.
  void ReadUntilHangUp() {
    TerminalEmulator ignored(25, 80, Charset::kCp437);
    std::string transcript;
    clients_test::ReadUntil(caller_, ignored, transcript, [] { return false; }, kLimitMs);
  }

  clients_test::ScratchFolder folder_;
  clients_test::DemoBbs bbs_;
  std::string tmux_;
  std::string socket_;
  std::string errors_;
  bool started_ = false;
  int caller_ = -1;
};

// A text's expected place and colours on the sysop's screen.
struct Field {
  int row;
  int column;
  const char* text;
  uint8_t attribute;
};

TEST_F(SysopScreenTest, StatusLineOnRow25AndTheDoorsOutputAboveWhileACallerIsOnLine) {
  const int port = AnnouncedPort();
  ASSERT_GT(port, 0) << "the door's errors: " << FileText(errors_);
  caller_ = ConnectTo(port);
  ASSERT_GE(caller_, 0);
  auto screen = CaptureWhen([](const TerminalEmulator& s) {
    return s.Shows("Do you wish to continue the process? [Yes]:");
  });
  ASSERT_TRUE(screen->Shows("Do you wish to continue")) << screen->Dump() << FileText(errors_);
  Type("\r");
  screen = CaptureWhen([](const TerminalEmulator& s) {
    return s.Shows("Please enter your 7-digit Subscription ID:");
  });
  ASSERT_TRUE(screen->Shows("Please enter your 7-digit")) << screen->Dump();

  const Field fields[] = {
      // The door's output, as the caller sees it, in rows 1 to 23.
      {3, 29, "Subscription Validation", 0x1E},
      {8, 1, "Do you wish to continue the process? [Yes]: ", 0x09},
      {8, 45, "Yes", 0x0B},
      {10, 1, "Please enter your 7-digit Subscription ID: ", 0x09},
      {10, 44, "       ", 0x1F},
      // The status line: name, speed, emulation, the labels of the two
      // counters, on the status colour.
      {25, 1, " ", 0x1B},
      {25, 2, "DEMO CALLER", 0x1E},
      {25, 20, "          ", 0x1B},
      {25, 49, "38400", 0x19},
      {25, 55, "Ansi", 0x19},
      {25, 61, "KP:", 0x19},
      {25, 70, "TL:", 0x19},
      {25, 65, "0:00", 0x1B},
  };
  for (const Field& f : fields) {
    const int length = static_cast<int>(std::string(f.text).size());
    EXPECT_EQ(screen->Text(f.row, f.column, length), f.text) << "row " << f.row << "\n" << screen->Dump();
    EXPECT_EQ(int(screen->Cell(f.row, f.column).attribute), int(f.attribute))
        << "\"" << f.text << "\" on row " << f.row;
  }
  EXPECT_EQ(screen->Cell(2, 18).character, U'\u2554') << "the frame is drawn in line characters";
  EXPECT_EQ(screen->Cell(2, 18).attribute, 0x1B);
  for (int column = 1; column <= 80; ++column) {
    const clients_test::EmulatedCell cell = screen->Cell(24, column);
    EXPECT_TRUE(cell.character == ' ' && cell.attribute == 0x07) << "row 24, column " << column;
  }

  // The time left counts down while the caller sits at the prompt.
  const int timeLeft = CounterSeconds(screen->Text(25, 74, 6));
  ASSERT_GT(timeLeft, 0) << "\"" << screen->Text(25, 74, 6) << "\" is no M:SS counter";
  EXPECT_LE(timeLeft, 3600) << "the drop file gives an hour";
  EXPECT_EQ(screen->Cell(25, 74).attribute, 0x1B);
  screen = CaptureWhen([timeLeft](const TerminalEmulator& s) {
    return CounterSeconds(s.Text(25, 74, 6)) != timeLeft;
  });
  const int later = CounterSeconds(screen->Text(25, 74, 6));
  EXPECT_GT(later, 0);
  EXPECT_LT(later, timeLeft) << "the time left did not count down";

  // The caller finishes; the door ends and clears its status line.
  Type("1000001\r");
  ReadUntilHangUp();
  screen = CaptureWhen([](const TerminalEmulator& s) { return s.Shows("Pane is dead"); });
  std::string status;
  Tmux({"display-message", "-p", "#{pane_dead_status}"}, &status);
  EXPECT_EQ(status, "0\n") << screen->Dump() << FileText(errors_);
  EXPECT_TRUE(screen->Shows("MORVEN Version 1.2")) << screen->Dump();
  EXPECT_FALSE(screen->Shows("TL:")) << "the status line is cleared at the end\n" << screen->Dump();
}

}  // namespace
