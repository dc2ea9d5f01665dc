// A remote caller over the Linux FOSSIL driver itself: COM2 runs the stdio
// transport over one end of a socket pair and the test is the caller on the
// other end, reading exactly what a terminal would receive and typing keys.
// The console and the clock are still the stand-ins.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/door_entry.h"
#include "door/fossil_calls.h"
#include "door/key_wait.h"
#include "tests/support/door_fixture.h"
#include "platform/fossil.h"
#include "platform/fossil_transport.h"
#include "platform/linux/fossil_transport_stdio.h"
#include "platform/standins/fossil_transport_for_tests.h"
#include "term/color.h"
#include "term/output.h"

namespace {

using door_test::DoorTest;
using door_test::FactsAre;
using door_test::Visible;

constexpr int kComPort = 2;
constexpr int kFossilPort = kComPort - 1;

class RealLink : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    int ends[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    door_ = ends[0];
    caller_ = ends[1];
    platform::InstallFossilDriver(nullptr);
    platform::UseFossilTransport(kFossilPort, std::make_unique<platform::StdioTransport>(door_, door_));
  }

  void TearDown() override {
    platform::CloseFossilPorts();
    if (door_ >= 0) close(door_);
    if (caller_ >= 0) close(caller_);
    DoorTest::TearDown();
  }

  void StartCaller(EmulationMode emulation) {
    StartLink(kComPort, 38400, "Bob Smith", "Bob Smith", 3600, emulation, 25);
  }

  // What the caller has received: reads until `want` bytes are there (or
  // nothing comes for three seconds), then whatever follows at once.
  std::string Received(size_t want) const {
    std::string got;
    char buffer[4096];
    int quietMs = 3000;
    for (;;) {
      if (got.size() >= want) quietMs = 100;
      pollfd p{caller_, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0) break;
      const ssize_t n = read(caller_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  int door_ = -1;
  int caller_ = -1;
};

using RealLinkDeathTest = RealLink;

// The text and colour calls of a short dialogue, and the bytes they make.
void Dialogue() {
  WriteLine("Hello, Bob!", 1);
  SetColor(31);
  WriteText("Blue");
  SetColor(140);
  WriteLine("", 1);
  SetColor(7);
  EraseChars(2);
  ClearScreen();
}
const std::string kDialogueBytes = std::string("Hello, Bob!\r\n") + "\x1b[1;37;44m" + "Blue" +
                                   "\x1b[1;31;40;5m" + "\r\n" + "\x1b[0;0;40m" + "\b\b  \b\b" + "\x1b[2J";

TEST_F(RealLink, CallerReceivesExactlyTheTextAndColourBytes) {
  std::string driverLine;
  whenSleeping = [&](int) { driverLine = platform::ScreenRowText(25); };
  StartCaller(EmulationMode::Ansi);
  whenSleeping = nullptr;
  ASSERT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_EQ(driverLine, " Driver: morven Linux FOSSIL, stdio transport");

  Dialogue();
  FossilFlushOutput(kFossilPort);
  EXPECT_EQ(Visible(Received(kDialogueBytes.size())), Visible(kDialogueBytes));

  // The caller types; the key wait returns the key.
  ASSERT_EQ(write(caller_, "y", 1), 1);
  EXPECT_EQ(WaitKey(), 'y');
  EXPECT_EQ(Visible(Received(0)), "") << "the key wait sends nothing";
}

TEST_F(RealLinkDeathTest, SessionEndDeliversEverythingBeforeTheProcessEnds) {
  EXPECT_EXIT(
      {
        ExpectStop();
        StartCaller(EmulationMode::Avatar);
        WriteLine("Hi", 1);
        SetColor(140);
        WriteText("!");
        EndDoorSession();
      },
      ::testing::ExitedWithCode(0), "");
  const std::string expected = std::string("Hi\r\n") + std::string("\x16\x01\x0c\x16\x02", 5) + "!";
  EXPECT_EQ(Visible(Received(expected.size())), Visible(expected));
}

TEST_F(RealLinkDeathTest, InactivityMessageReachesTheCaller) {
  EXPECT_EXIT(
      {
        StartCaller(EmulationMode::Ansi);
        clock.Advance(180);
        RegisterProgramExitHandlers();
        WaitKey();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string expected = "\x1b[1;31;40m\r\n* Keyboard inactivity timeout!\r\n";
  EXPECT_EQ(Visible(Received(expected.size())), Visible(expected));
}

// The door session layer ends the session and the program's exit handler
// writes the closing lines after the port was released: the caller gets
// them after the message, exactly once.
TEST_F(RealLinkDeathTest, InactivityMessageThenTheClosingLinesReachTheCaller) {
  EXPECT_EXIT(
      {
        StartCaller(EmulationMode::Ansi);
        clock.Advance(180);
        RegisterFactsHandler();
        RegisterExitHandler(DoorExitHandler);
        WaitKey();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string expected = std::string("\x1b[1;31;40m\r\n* Keyboard inactivity timeout!\r\n") +
                               "\x1b[0;36;40m\r\nMORVEN Version 1.2\r\n" + kNoticeLine + "\r\n";
  EXPECT_EQ(Visible(Received(expected.size())), Visible(expected));
}

TEST_F(RealLinkDeathTest, CallerHangingUpIsALostCarrier) {
  close(caller_);
  caller_ = -1;
  facts = [] { return "row2=" + platform::ScreenRowText(2); };
  EXPECT_EXIT(
      {
        StartCaller(EmulationMode::Ansi);
        RegisterProgramExitHandlers();
        WaitKey();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), FactsAre("row2=* Lost Carrier!"));
}

}  // namespace
