// The sysop's screen through tmux while a caller is on line: the door runs
// in a tmux pane as its terminal (DOOR_CONSOLE=tty) with its caller on a
// listen: port, and the pane is read with capture-pane, colours included,
// through libvterm. In 80x25 row 25 holds the status line with its fields
// and counters, row 24 stays untouched, the door's output is in rows 1-23;
// a shorter pane keeps the status line on its last row, a larger one shows
// the screen at its top left, and a resize lays the view out again. At the
// end the last picture stays where it was, the cursor on the line below it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "door_run.h"
#include "terminal_emulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/door_process.h"
#include "tests/support/held_lock.h"
#include "tests/support/loopback.h"

namespace {

using clients_test::Charset;
using clients_test::TerminalEmulator;

constexpr int kLimitMs = 20000;

// The minutes and seconds of an M:SS counter, in seconds; -1 when the
// text is no counter.
int CounterSeconds(const std::string& text) {
  std::smatch match;
  if (!std::regex_match(text, match, std::regex(R"(\s*(\d+):([0-5]\d)\s*)"))) return -1;
  return std::stoi(match[1]) * 60 + std::stoi(match[2]);
}

// A tmux server of its own (its socket in the scratch folder) running the
// door in one pane without tmux's own status bar. When the door has ended,
// the pane's shell writes a line with its exit status where the door left
// the cursor, and then waits, so the pane shows the door's last picture.
class SysopScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(150);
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
                                  << "' DOOR_CONSOLE=tty FOSSIL_COM1=listen:127.0.0.1:0 '" << MORVEN_BINARY
                                  << "' 'C:\\DOORS\\MORVEN' 2>'" << errors_ << "'\n"
                                  << "echo \"door ended $?\"\nexec sleep 600\n";
  }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
    if (started_) Tmux({"kill-server"});
    alarm(0);
  }

  // Starts the door in a pane of the size.
  void StartPane(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    const std::string& f = folder_.Path();
    ASSERT_EQ(Tmux({"-f", f + "/tmux.conf", "new-session", "-d", "-x", std::to_string(columns), "-y",
                    std::to_string(rows), "sh " + f + "/door.sh"}),
              0);
    started_ = true;
  }

  // The pane's window takes a new size.
  void ResizePane(int columns, int rows) {
    ASSERT_EQ(Tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)}), 0);
    columns_ = columns;
    rows_ = rows;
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
    auto screen = std::make_unique<TerminalEmulator>(rows_, columns_, Charset::kUtf8);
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
    return clients_test::PortAnnouncedIn(errors_, kLimitMs, [] { usleep(50 * 1000); });
  }

  // The caller comes on line and answers the first question: the door
  // then asks for the ID. The pane at that moment (and in firstQuestion_
  // as the first question stood).
  std::unique_ptr<TerminalEmulator> CallerAtTheIdPrompt() {
    const int port = AnnouncedPort();
    EXPECT_GT(port, 0) << "the door's errors: " << doortest::ReadBytes(errors_);
    caller_ = doortest::ConnectToLoopback(port);
    EXPECT_GE(caller_, 0);
    auto screen = CaptureWhen([](const TerminalEmulator& s) {
      return s.Shows("Do you wish to continue the process? [Yes]:");
    });
    EXPECT_TRUE(screen->Shows("Do you wish to continue")) << screen->Dump() << doortest::ReadBytes(errors_);
    firstQuestion_ = std::move(screen);
    Type("\r");
    screen = CaptureWhen([](const TerminalEmulator& s) {
      return s.Shows("Please enter your 7-digit Subscription ID:");
    });
    EXPECT_TRUE(screen->Shows("Please enter your 7-digit")) << screen->Dump();
    return screen;
  }

  // The caller types an ID; the door shows its result and ends. The pane
  // once the shell has written the door's exit status.
  std::unique_ptr<TerminalEmulator> CallerFinishes() {
    Type("1000001\r");
    ReadUntilHangUp();
    auto screen = CaptureWhen([](const TerminalEmulator& s) { return s.Shows("door ended"); });
    EXPECT_TRUE(screen->Shows("door ended 0")) << screen->Dump() << doortest::ReadBytes(errors_);
    return screen;
  }

  // Sends keys as the caller.
  void Type(const std::string& keys) { ASSERT_TRUE(doortest::WriteAll(caller_, keys)); }

  // Takes what the door sends until it hangs up, within the limit.
  void ReadUntilHangUp() {
    TerminalEmulator ignored(25, 80, Charset::kCp437);
    std::string transcript;
    clients_test::ReadUntil(caller_, ignored, transcript, [] { return false; }, kLimitMs);
  }

  doortest::ScratchDir folder_;
  clients_test::DemoBbs bbs_;
  std::string tmux_;
  std::string socket_;
  std::string errors_;
  bool started_ = false;
  int caller_ = -1;
  int columns_ = 80;
  int rows_ = 25;
  std::unique_ptr<TerminalEmulator> firstQuestion_;
};

// The pane's row that shows a text first, or 0.
int RowOf(const TerminalEmulator& screen, int rows, const std::string& text) {
  for (int row = 1; row <= rows; ++row) {
    if (screen.Row(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

// A text's expected place and colours on the sysop's screen.
struct Field {
  int row;
  int column;
  const char* text;
  uint8_t attribute;
};

// The door's output at the ID prompt as the caller sees it, in the rows of
// the window (counted on the door's screen), and the status line's fields.
const Field kWindowFields[] = {
    {3, 29, "Subscription Validation", 0x1E},
    {8, 1, "Do you wish to continue the process? [Yes]: ", 0x09},
    {8, 45, "Yes", 0x0B},
    {10, 1, "Please enter your 7-digit Subscription ID: ", 0x09},
    {10, 44, "       ", 0x1F},
};
// The status line: name, speed, emulation, the labels of the two counters,
// on the status colour.
const Field kStatusFields[] = {
    {0, 1, " ", 0x1B},
    {0, 2, "DEMO CALLER", 0x1E},
    {0, 20, "          ", 0x1B},
    {0, 49, "38400", 0x19},
    {0, 55, "Ansi", 0x19},
    {0, 61, "KP:", 0x19},
    {0, 70, "TL:", 0x19},
    {0, 65, "0:00", 0x1B},
};

// Expects the door's screen with its row 1 on the pane's row `top` and its
// status line on the pane's row `statusRow`.
void ExpectDoorsView(const TerminalEmulator& screen, int top, int statusRow) {
  for (const Field& f : kWindowFields) {
    const int row = top + f.row - 1;
    const int length = static_cast<int>(std::string(f.text).size());
    EXPECT_EQ(screen.Text(row, f.column, length), f.text) << "pane row " << row << "\n" << screen.Dump();
    EXPECT_EQ(int(screen.Cell(row, f.column).attribute), int(f.attribute)) << "\"" << f.text << "\"";
  }
  EXPECT_EQ(screen.Cell(top + 1, 18).character, U'\u2554') << "the frame is drawn in line characters";
  EXPECT_EQ(screen.Cell(top + 1, 18).attribute, 0x1B);
  for (const Field& f : kStatusFields) {
    const int length = static_cast<int>(std::string(f.text).size());
    EXPECT_EQ(screen.Text(statusRow, f.column, length), f.text) << "pane row " << statusRow << "\n" << screen.Dump();
    EXPECT_EQ(int(screen.Cell(statusRow, f.column).attribute), int(f.attribute))
        << "\"" << f.text << "\" on the status row";
  }
}

// Expects the pane's rows (inclusive) to be blank in plain colours.
void ExpectBlankRows(const TerminalEmulator& screen, int firstRow, int lastRow, int columns) {
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const clients_test::EmulatedCell cell = screen.Cell(row, column);
      EXPECT_TRUE((cell.character == ' ' || cell.character == 0) && cell.attribute == 0x07)
          << "row " << row << ", column " << column << "\n" << screen.Dump();
    }
  }
}

// Expects the door's last picture: its closing lines below the caller's
// result, the status line cleared, the result still on the row where the
// door drew it (nothing scrolled at the end), and the shell's line right
// below the closing lines.
void ExpectLastPicture(const TerminalEmulator& screen, int rows, int resultRow) {
  EXPECT_EQ(RowOf(screen, rows, "Thank you!"), resultRow) << screen.Dump();
  EXPECT_FALSE(screen.Shows("TL:")) << "the status line is cleared at the end\n" << screen.Dump();
  const int version = RowOf(screen, rows, "MORVEN Version 1.2");
  ASSERT_GT(version, 0) << screen.Dump();
  // The notice line follows the version line; the cursor is left below it.
  EXPECT_FALSE(screen.Row(version + 1).empty()) << screen.Dump();
  EXPECT_EQ(screen.Row(version + 2), "door ended 0") << screen.Dump();
}

TEST_F(SysopScreenTest, StatusLineOnRow25AndTheDoorsOutputAboveWhileACallerIsOnLine) {
  ASSERT_NO_FATAL_FAILURE(StartPane(80, 25));
  auto screen = CallerAtTheIdPrompt();
  ExpectDoorsView(*screen, 1, 25);
  ExpectBlankRows(*screen, 24, 24, 80);
  EXPECT_FALSE(screen->Shows("terminal, 80x25 screen")) << "no note when the screen fits";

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

  screen = CallerFinishes();
  ExpectLastPicture(*screen, 25, 3);
}

TEST_F(SysopScreenTest, In80x24TheStatusLineIsOnTheLastRowWithTheWindowAbove) {
  ASSERT_NO_FATAL_FAILURE(StartPane(80, 24));
  auto screen = CallerAtTheIdPrompt();
  ExpectDoorsView(*screen, 1, 24);
  // The note of the size, on the top row, for the sysop only; it came up
  // with the door's screen.
  const TerminalEmulator& first = *firstQuestion_;
  EXPECT_EQ(first.Row(1), " 80x24 terminal, 80x25 screen: status line on the last row") << first.Dump();
  EXPECT_EQ(first.Cell(1, 1).attribute, 0x4F);
  EXPECT_EQ(first.Cell(1, 80).attribute, 0x4F);
  EXPECT_EQ(first.Text(24, 61, 3), "KP:") << first.Dump();
  screen = CaptureWhen([](const TerminalEmulator& s) { return !s.Shows("80x24 terminal"); });
  EXPECT_FALSE(screen->Shows("80x24 terminal")) << "the note stays up\n" << screen->Dump();
  EXPECT_NE(screen->Cell(1, 1).attribute, 0x4F);
  ExpectDoorsView(*screen, 1, 24);

  screen = CallerFinishes();
  ExpectLastPicture(*screen, 24, 3);
}

TEST_F(SysopScreenTest, In100x40TheScreenSitsAtTheTopLeftBelowTheStartUpLines) {
  ASSERT_NO_FATAL_FAILURE(StartPane(100, 40));
  auto screen = CallerAtTheIdPrompt();
  // The door's start-up lines (an empty one, and where it waits for its
  // telnet caller) stay above the screen.
  ExpectBlankRows(*screen, 1, 1, 100);
  EXPECT_EQ(screen->Row(2).rfind("Waiting for a telnet caller on 127.0.0.1:", 0), 0u) << screen->Dump();
  ExpectDoorsView(*screen, 3, 27);
  ExpectBlankRows(*screen, 26, 26, 100);
  ExpectBlankRows(*screen, 28, 40, 100);
  for (int row = 3; row <= 27; ++row) {
    EXPECT_EQ(screen->Text(row, 81, 20), std::string(20, ' ')) << "row " << row << "\n" << screen->Dump();
  }
  EXPECT_FALSE(screen->Shows("terminal, 80x25 screen")) << "no note when the screen fits";

  screen = CallerFinishes();
  ExpectLastPicture(*screen, 40, 5);  // below the start-up lines
}

TEST_F(SysopScreenTest, ResizesInTheMiddleOfARunLayTheViewOutAgain) {
  ASSERT_NO_FATAL_FAILURE(StartPane(80, 25));
  auto screen = CallerAtTheIdPrompt();
  ExpectDoorsView(*screen, 1, 25);

  ASSERT_NO_FATAL_FAILURE(ResizePane(80, 24));
  screen = CaptureWhen([](const TerminalEmulator& s) { return s.Text(24, 61, 3) == "KP:"; });
  ExpectDoorsView(*screen, 1, 24);
  EXPECT_TRUE(screen->Shows(" 80x24 terminal, 80x25 screen: status line on the last row")) << screen->Dump();

  ASSERT_NO_FATAL_FAILURE(ResizePane(100, 40));
  screen = CaptureWhen([](const TerminalEmulator& s) {
    return s.Text(25, 61, 3) == "KP:" && !s.Shows("80x24 terminal");
  });
  ExpectDoorsView(*screen, 1, 25);
  ExpectBlankRows(*screen, 24, 24, 100);
  ExpectBlankRows(*screen, 26, 40, 100);

  // The door still serves its caller on the new size.
  screen = CallerFinishes();
  ExpectLastPicture(*screen, 40, 3);
}

// In 80x23 the door's row 1 is out of view and the title's frame is on the
// top row: the size note stands on a row where the door shows nothing, and
// moves on as the door writes, so that it never hides the door's text.
TEST_F(SysopScreenTest, In80x23TheSizeNoteHidesNothingTheDoorDrew) {
  ASSERT_NO_FATAL_FAILURE(StartPane(80, 23));
  const std::string note = " 80x23 terminal, 80x25 screen: status line on the last row, row 1 out of view";
  auto screen = CallerAtTheIdPrompt();
  const TerminalEmulator& first = *firstQuestion_;
  const int firstNoteRow = RowOf(first, 23, " 80x23 terminal, 80x25 screen:");
  ASSERT_GT(firstNoteRow, 0) << first.Dump();
  EXPECT_EQ(first.Row(firstNoteRow), note) << first.Dump();
  EXPECT_EQ(first.Cell(firstNoteRow, 1).attribute, 0x4F);
  EXPECT_EQ(first.Cell(1, 18).character, U'\u2554') << "the frame's top border\n" << first.Dump();
  EXPECT_NE(RowOf(first, 23, "Do you wish to continue the process? [Yes]:"), 0) << first.Dump();
  EXPECT_EQ(first.Text(23, 61, 3), "KP:") << first.Dump();

  // At the ID prompt: the door's screen from its row 2, the note on a row
  // of its own.
  ExpectDoorsView(*screen, 0, 23);
  const int noteRow = RowOf(*screen, 23, " 80x23 terminal, 80x25 screen:");
  ASSERT_GT(noteRow, 0) << screen->Dump();
  EXPECT_EQ(screen->Row(noteRow), note) << screen->Dump();
  // Once it has gone, its row shows what the door had there: nothing.
  auto after = CaptureWhen([](const TerminalEmulator& s) { return !s.Shows("80x23 terminal"); });
  EXPECT_FALSE(after->Shows("80x23 terminal")) << "the note stays up\n" << after->Dump();
  ExpectDoorsView(*after, 0, 23);
  ExpectBlankRows(*after, noteRow, noteRow, 80);

  screen = CallerFinishes();
  EXPECT_NE(RowOf(*screen, 23, "Thank you!"), 0) << screen->Dump();
}

TEST_F(SysopScreenTest, ADoorAlreadyOnTheNodeIsWarnedOfBelowTheTitle) {
  // Another run holds node 1: the warning comes before the caller's first
  // screen, whose clearing would wipe it, and stands again below the title.
  doortest::HeldLock otherRun(bbs_.doorDir + "/MORVEN.LCK", 1, 1);
  ASSERT_TRUE(otherRun.Held());
  ASSERT_NO_FATAL_FAILURE(StartPane(80, 25));
  auto screen = CallerAtTheIdPrompt();
  const std::string warning =
      "WARNING: Another copy of the door is running on node 1; check that each node has a number of its own.";
  const int title = RowOf(*firstQuestion_, 25, "Subscription Validation");
  const int shown = RowOf(*firstQuestion_, 25, warning.substr(0, 60));
  ASSERT_GT(title, 0) << firstQuestion_->Dump();
  EXPECT_GT(shown, title) << firstQuestion_->Dump();
  EXPECT_LT(shown, RowOf(*firstQuestion_, 25, "Do you wish to continue")) << firstQuestion_->Dump();
  screen = CallerFinishes();
  EXPECT_EQ(doortest::ReadBytes(errors_).find("WARNING"), std::string::npos) << "the screen is the sysop's";
}

}  // namespace
