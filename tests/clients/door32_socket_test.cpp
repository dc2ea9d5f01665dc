// A host that hands its telnet caller to the door as a BBS writing
// DOOR32.SYS does: the caller's connected TCP socket is the door's
// descriptor 3, DOOR32.SYS (comm type 2, handle 3) is the only drop file,
// and the test is the caller's terminal at the socket's other end, reading
// the screen through libvterm. The caller's terminal speaks telnet (its
// commands are taken off the stream) and, for an AVATAR caller, AVATAR/0,
// whose codes it turns into the ANSI that libvterm reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "door_run.h"
#include "remote_demo_test.h"
#include "terminal_emulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/door_process.h"
#include "tests/support/loopback.h"

namespace {

using doortest::ChildProcess;
using clients_test::TerminalEmulator;

constexpr int kLimitMs = 20000;

// The ANSI colour of each PC colour 0-7.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What the caller's terminal makes of the bytes it receives: telnet
// commands removed (IAC IAC is 255, CR NUL is CR), and with AVATAR/0 its
// codes turned into ANSI. A code may be split between two reads.
class CallerTerminal {
 public:
  explicit CallerTerminal(bool avatar) : avatar_(avatar) {}

  std::string Take(std::string_view bytes) {
    std::string out;
    for (char c : bytes) Byte(static_cast<uint8_t>(c), out);
    return out;
  }

 private:
  void Byte(uint8_t b, std::string& out) {
    if (telnet_ == 1) {  // after IAC
      telnet_ = 0;
      if (b == 255) return Data(b, out);
      if (b >= 251) telnet_ = 2;  // an option byte follows
      if (b == 250) telnet_ = 3;  // a subnegotiation, up to IAC SE
      return;
    }
    if (telnet_ == 2) {
      telnet_ = 0;
      return;
    }
    if (telnet_ == 3) {
      if (b == 240 && lastWasIac_) telnet_ = 0;
      lastWasIac_ = b == 255;
      return;
    }
    if (b == 255) {
      telnet_ = 1;
      return;
    }
    if (afterCr_ && b == 0) {
      afterCr_ = false;
      return;
    }
    afterCr_ = b == '\r';
    Data(b, out);
  }

  // A data byte through the AVATAR/0 reading.
  void Data(uint8_t b, std::string& out) {
    if (!avatar_) {
      out.push_back(static_cast<char>(b));
      return;
    }
    code_.push_back(static_cast<char>(b));
    const auto at = [&](size_t i) { return static_cast<uint8_t>(code_[i]); };
    if (at(0) == 12) {
      out += "\x1b[2J\x1b[H";
    } else if (at(0) == 25) {  // ^Y c n: c repeated n times
      if (code_.size() < 3) return;
      out += std::string(at(2), code_[1]);
    } else if (at(0) == 22) {
      if (code_.size() < 2) return;
      switch (at(1)) {
        case 1: {
          if (code_.size() < 3) return;
          const int attribute = at(2) & 0x7F;
          const int fg = attribute & 15;
          out += "\x1b[0;" + std::string(fg >= 8 ? "1;" : "") + "3" + std::to_string(kAnsiOfPc[fg & 7]) + ";4" +
                 std::to_string(kAnsiOfPc[attribute >> 4]) + "m";
          break;
        }
        case 2: out += "\x1b[5m"; break;
        case 3: out += "\x1b[A"; break;
        case 4: out += "\x1b[B"; break;
        case 5: out += "\x1b[D"; break;
        case 6: out += "\x1b[C"; break;
        case 7: out += "\x1b[K"; break;
        case 8:
          if (code_.size() < 4) return;
          out += "\x1b[" + std::to_string(at(2)) + ";" + std::to_string(at(3)) + "H";
          break;
        default: break;
      }
    } else {
      out += code_;
    }
    code_.clear();
  }

  bool avatar_;
  int telnet_ = 0;  // 0 data, 1 after IAC, 2 option byte, 3 subnegotiation
  bool lastWasIac_ = false;
  bool afterCr_ = false;
  std::string code_;  // an AVATAR code not yet whole
};

struct Emulation {
  const char* name;
  int door32Code;  // line 10 of DOOR32.SYS
  bool avatar;
};

void PrintTo(const Emulation& e, std::ostream* out) { *out << e.name; }

class Door32Socket : public clients_test::RemoteDemoTest<::testing::TestWithParam<Emulation>> {
 protected:
  void SetUp() override {
    RemoteDemoTest::SetUp();
    if (SetUpStopped()) return;
    std::string problem;
    ASSERT_EQ(unlink((bbs_.doorDir + "/DOOR.SYS").c_str()), 0);
    const std::string door32 = "2\r\n3\r\n115200\r\nTest BBS 1.0\r\n1\r\nDEMO CALLER\r\nDEMO\r\n100\r\n60\r\n" +
                               std::to_string(GetParam().door32Code) + "\r\n1\r\n";
    std::ofstream(bbs_.doorDir + "/DOOR32.SYS", std::ios::binary) << door32;
    int host = -1;
    ASSERT_TRUE(doortest::ConnectedPair(caller_, host));
    const int error = OpenDoorErrors();
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    // No FOSSIL_COM1: the drop file alone says where the caller is.
    ASSERT_TRUE(clients_test::StartDoor(door_, bbs_, {"DOS_DRIVE_C=" + bbs_.driveC, "DOOR_CONSOLE=none"}, nothing, nothing,
                                error, problem, host))
        << problem;
    close(host);
    close(nothing);
    close(error);
  }
  // Reads until the condition holds or the caller's link closes.
  bool ReadUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    char buffer[4096];
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{caller_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = read(caller_, buffer, sizeof buffer);
      if (got <= 0) return condition();
      transcript_.append(buffer, static_cast<size_t>(got));
      screen_.Feed(terminal_.Take(std::string_view(buffer, static_cast<size_t>(got))));
    }
    return true;
  }

  void WaitFor(const char* text) {
    ASSERT_TRUE(ReadUntil([&] { return screen_.Shows(text); }))
        << "\"" << text << "\" never came; the screen:\n"
        << screen_.Dump() << "the door's errors: " << DoorErrors();
  }

  void Type(const std::string& keys) { ASSERT_TRUE(doortest::WriteAll(caller_, keys)); }

  // The cell's character and colours.
  void ExpectCell(int row, int column, uint32_t character, uint8_t attribute) {
    const clients_test::EmulatedCell cell = screen_.Cell(row, column);
    EXPECT_EQ(cell.character, character) << "row " << row << ", column " << column << "\n" << screen_.Dump();
    EXPECT_EQ(int(cell.attribute), int(attribute)) << "row " << row << ", column " << column;
  }

  CallerTerminal terminal_{GetParam().avatar};
};

TEST_P(Door32Socket, TheCallerOnThePassedSocketRedeemsAnIdInTheirEmulation) {
  WaitFor("Do you wish to continue the process? [Yes]:");
  // The title's frame and texts in their cells and colours.
  ExpectCell(2, 18, U'\u2554', 0x1B);
  ExpectCell(2, 63, U'\u2557', 0x1B);
  ExpectCell(7, 18, U'\u255A', 0x1B);
  EXPECT_EQ(screen_.Text(3, 29, 23), "Subscription Validation");
  EXPECT_EQ(int(screen_.Cell(3, 29).attribute), 0x1E);
  EXPECT_EQ(int(screen_.Cell(8, 1).attribute), 0x09) << "the prompt in light blue";

  // The caller's own codes went out, and none of the other kind.
  const bool avatar = GetParam().avatar;
  EXPECT_EQ(transcript_.find("\x16\x01") != std::string::npos, avatar);
  EXPECT_EQ(transcript_.find("\x1b[") != std::string::npos, !avatar);

  Type("\r");
  WaitFor("Please enter your 7-digit Subscription ID:");
  Type("1000001\r");
  WaitFor("MORVEN Version 1.2");
  ReadUntil([] { return false; });
  EXPECT_EQ(door_.Finish(kLimitMs), 0) << DoorErrors();
  EXPECT_TRUE(screen_.Shows("Your $10 subscription is now active.")) << screen_.Dump();
  ExpectCell(2, 18, U'\u2554', 0x0A);

  const std::string active = doortest::ReadBytes(bbs_.doorDir + "/ACTIVE10.DAT");
  EXPECT_EQ(active.find("1000001"), std::string::npos) << active;
  EXPECT_NE(doortest::ReadBytes(bbs_.doorDir + "/ZUNA_LOG.TXT").find("DEMO CALLER"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Emulations, Door32Socket,
                         ::testing::Values(Emulation{"Ansi", 1, false}, Emulation{"Avatar", 2, true}),
                         [](const ::testing::TestParamInfo<Emulation>& info) { return info.param.name; });

}  // namespace
