// The Linux FOSSIL driver over a real socket: the seven calls, output order
// and completeness, the carrier, and a caller who has gone or stops reading.
#include <fcntl.h>
#include <sys/wait.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <thread>

#include "link_fixture.h"
#include "platform/dos_system.h"
#include "platform/far_pointer.h"
#include "platform/linux/input_wait.h"
#include "platform/standins/fossil_transport_for_tests.h"
#include "platform/standins/stop_signals_for_tests.h"

namespace {

using link_test::Fossil;
using link_test::LinkTest;
using link_test::Pattern;
using link_test::ReadFrom;
using link_test::Transmit;

// Asks for the status until a received byte waits, waiting for input in
// between; gives up after a bounded number of turns.
uint16_t StatusOnceInputArrived() {
  uint16_t status = Fossil(0x03);
  for (int turn = 0; turn < 100 && !(status & link_test::kDataReady); ++turn) {
    platform::WaitForInput(50);
    status = Fossil(0x03);
  }
  return status;
}

TEST_F(LinkTest, InitialiseAnswersTheSignatureAndInformationPointsAtTheIdentification) {
  OpenLink();
  uint8_t buffer[100];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(doortest::FossilInformation(buffer, sizeof buffer), 19);
  EXPECT_EQ(buffer[0] | buffer[1] << 8, 19);
  EXPECT_EQ(buffer[2], 5);
  uint16_t offset = static_cast<uint16_t>(buffer[4] | buffer[5] << 8);
  uint16_t segment = static_cast<uint16_t>(buffer[6] | buffer[7] << 8);
  EXPECT_STREQ(platform::FarText(segment, offset), "morven Linux FOSSIL, stdio transport");
  EXPECT_EQ(buffer[12] | buffer[13] << 8, 0xFFFF) << "the transmit queue's size";
  EXPECT_EQ(buffer[19], 0xEE) << "nothing past the block is written";
}

TEST_F(LinkTest, InformationNeverWritesPastTheCallersBuffer) {
  OpenLink();
  uint8_t buffer[12];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(doortest::FossilInformation(buffer, 6), 6);
  EXPECT_EQ(buffer[5], 0) << "the offset's high byte is written";
  EXPECT_EQ(buffer[6], 0xEE);
}

TEST_F(LinkTest, EveryByteOfALargeBurstArrivesInOrderOnceFlushReturns) {
  OpenLink();
  const std::string burst = Pattern(600 * 1024);  // far beyond the queue and the socket
  std::string received;
  std::thread caller([&] { received = ReadFrom(caller_, burst.size()); });
  Transmit(burst);
  Fossil(0x08);
  EXPECT_TRUE(Fossil(0x03) & link_test::kOutputEmpty);
  caller.join();
  ASSERT_EQ(received.size(), burst.size());
  EXPECT_TRUE(received == burst) << "a byte was lost or moved";
}

TEST_F(LinkTest, BytesHandedOverAsARunArriveLikeSingleTransmits) {
  OpenLink();
  // Runs of every size up to beyond the queue, mixed with single transmits.
  const std::string burst = Pattern(300 * 1024);
  std::string received;
  std::thread caller([&] { received = ReadFrom(caller_, burst.size()); });
  size_t at = 0;
  for (size_t run = 1; at < burst.size(); run = run * 3 + 1) {
    const size_t n = std::min(run, burst.size() - at);
    platform::FossilTransmitBytes(0, reinterpret_cast<const uint8_t*>(burst.data() + at), n);
    at += n;
    if (at < burst.size()) {
      Transmit(burst.substr(at, 1));
      ++at;
    }
  }
  Fossil(0x08);
  caller.join();
  ASSERT_EQ(received.size(), burst.size());
  EXPECT_TRUE(received == burst) << "a byte was lost or moved";
}

TEST_F(LinkTest, QueuedOutputLeavesWhileTheDoorWaitsForInput) {
  OpenLink();
  const std::string text = Pattern(40 * 1024);  // fits the queue: transmit never waits
  Transmit(text);
  std::string received;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    received = ReadFrom(caller_, text.size());
    done = true;
  });
  // No flush and no other call: only the idle wait moves the queue now.
  for (int turn = 0; turn < 400 && !done; ++turn) platform::WaitForInput(platform::kIdleSliceMs);
  caller.join();
  EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes arrived";
}

TEST_F(LinkTest, ReceivedBytesAreReportedThenTakenInOrder) {
  OpenLink();
  EXPECT_FALSE(Fossil(0x03) & link_test::kDataReady);
  ASSERT_EQ(write(caller_, "xy", 2), 2);
  uint16_t status = StatusOnceInputArrived();
  EXPECT_TRUE(status & link_test::kDataReady);
  EXPECT_TRUE(status & link_test::kCarrier);
  EXPECT_EQ(Fossil(0x02), 'x');
  EXPECT_EQ(Fossil(0x02), 'y');
  EXPECT_FALSE(Fossil(0x03) & link_test::kDataReady);
}

TEST_F(LinkTest, ReceiveWaitsForAByteThatIsStillOnItsWay) {
  OpenLink();
  std::thread caller([&] {
    usleep(50 * 1000);
    ASSERT_EQ(write(caller_, "k", 1), 1);
  });
  EXPECT_EQ(Fossil(0x02), 'k');
  caller.join();
}

TEST_F(LinkTest, HangUpTurnsTheCarrierOffForGoodAfterTheLastBytes) {
  OpenLink();
  EXPECT_TRUE(Fossil(0x03) & link_test::kCarrier);
  ASSERT_EQ(write(caller_, "q", 1), 1);
  CallerHangsUp();
  EXPECT_TRUE(StatusOnceInputArrived() & link_test::kDataReady);
  EXPECT_EQ(Fossil(0x02), 'q') << "a byte sent before the hang-up is still read";
  uint16_t status = Fossil(0x03);
  EXPECT_FALSE(status & link_test::kCarrier);
  EXPECT_FALSE(status & link_test::kDataReady);
  EXPECT_EQ(Fossil(0x02), 0x8000) << "receive without carrier does not wait";
  EXPECT_FALSE(Fossil(0x03) & link_test::kCarrier);
}

TEST_F(LinkTest, OutputToACallerWhoHasGoneIsDroppedWithoutAWait) {
  OpenLink();
  CallerHangsUp();
  Transmit(Pattern(300 * 1024));  // would stall for the limit on every full queue if kept
  Fossil(0x08);
  uint16_t status = Fossil(0x03);
  EXPECT_FALSE(status & link_test::kCarrier);
  EXPECT_TRUE(status & link_test::kOutputEmpty);
}

TEST_F(LinkTest, FlushGivesUpOnACallerWhoNeverReads) {
  platform::SetFossilStallLimitForTest(200);
  OpenLink();
  const std::string text = Pattern(300 * 1024);
  Transmit(text);
  Fossil(0x08);  // the fixture's alarm fails the run if this never returns
  uint16_t status = Fossil(0x03);
  EXPECT_TRUE(status & link_test::kOutputEmpty) << "the rest is dropped";
  EXPECT_TRUE(status & link_test::kCarrier) << "a caller who stalls has not hung up";

  std::string received = ReadFrom(caller_, text.size(), 100);
  EXPECT_LT(received.size(), text.size());
  EXPECT_TRUE(received == text.substr(0, received.size())) << "what did leave is a clean prefix";
}

TEST_F(LinkTest, AStopSignalTurnsTheCarrierOffForGood) {
  OpenLink();
  EXPECT_TRUE(Fossil(0x03) & link_test::kCarrier);
  raise(SIGTERM);
  EXPECT_TRUE(platform::StopSignalReceived());
  EXPECT_FALSE(Fossil(0x03) & link_test::kCarrier);
  platform::ClearStopSignal();
  EXPECT_FALSE(Fossil(0x03) & link_test::kCarrier);
}

// 05h releases the port, but the closing lines the door writes after it
// still reach the caller; only the process end closes the link and puts the
// descriptor back as it was found.
TEST_F(LinkTest, AfterDeinitialiseOutputStillArrivesAndTheEndPutsTheDescriptorBack) {
  int before = fcntl(door_, F_GETFL);
  OpenLink();
  EXPECT_TRUE(fcntl(door_, F_GETFL) & O_NONBLOCK);
  Transmit("last screen");
  Fossil(0x08);
  Fossil(0x05);
  EXPECT_TRUE(fcntl(door_, F_GETFL) & O_NONBLOCK) << "the link stays open after 05h";
  const std::string closing = "\r\nMORVEN Version 1.2\r\n" + Pattern(100 * 1024);
  std::string received;
  std::thread caller([&] { received = ReadFrom(caller_, 11 + closing.size()); });
  Transmit(closing);
  Fossil(0x08);
  Fossil(0x05);
  platform::CloseFossilPorts();
  caller.join();
  EXPECT_TRUE(received == "last screen" + closing)
      << received.size() << " of " << 11 + closing.size() << " bytes arrived";
  EXPECT_EQ(fcntl(door_, F_GETFL), before);
  EXPECT_FALSE(Fossil(0x03) & link_test::kCarrier) << "a closed port has no carrier";
}

// A caller who reads slowly but steadily gets all of the last output at the
// end of the process, even when that takes several seconds, also after a
// stop signal; one who stops reading holds the end no longer than the stall
// limit.
TEST_F(LinkTest, TheEndWaitsForASlowCallerWhileOutputKeepsLeaving) {
  OpenLink();
  const std::string text = Pattern(10 * 1024);
  Transmit(text);
  raise(SIGTERM);
  std::string received;
  std::thread caller([&] {
    // About 2 KB a second in small reads, so the socket has room for more
    // only every second or two, and the text takes five seconds.
    char buffer[200];
    while (received.size() < text.size()) {
      pollfd p{caller_, POLLIN, 0};
      if (poll(&p, 1, 3000) <= 0) break;
      const ssize_t n = read(caller_, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
      usleep(100 * 1000);
    }
  });
  platform::CloseFossilPorts();
  caller.join();
  EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes arrived";
}

TEST_F(LinkTest, TheEndGivesUpOnACallerWhoTakesNothingAfterTheStallLimit) {
  OpenLink();
  platform::SetFossilStallLimitForTest(300);
  Transmit(Pattern(60 * 1024));  // far more than the socket holds
  std::atomic<bool> closed{false};
  std::thread end([&] {
    platform::CloseFossilPorts();
    closed = true;
  });
  // A bounded wait for the end: it must come by itself, the caller reads
  // nothing.
  for (int turn = 0; turn < 300 && !closed; ++turn) usleep(100 * 1000);
  const bool ended = closed;
  if (!ended) ReadFrom(caller_, 60 * 1024, 200);  // lets a stuck end go
  end.join();
  EXPECT_TRUE(ended) << "the end waited for a caller who took nothing";
}

// Calls on ports that are not open, or do not exist, answer at once and
// harmlessly.
TEST(ClosedPort, CallsAnswerWithoutWaitingOrCarrier) {
  alarm(20);
  struct Case {
    uint16_t port;
    uint8_t function;
    uint16_t answer;
  };
  const Case cases[] = {
      {5, 0x03, 0x6008}, {5, 0x01, 0x6008}, {5, 0x02, 0x8000}, {5, 0x08, 0x6008},
      {5, 0x05, 0x6008}, {5, 0x1B, 0},      {9, 0x04, 0},      {9, 0x02, 0x8000},
      {9, 0x03, 0x6008},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fossil(c.function, c.port, 'A'), c.answer)
        << "function " << std::hex << int(c.function) << " on port " << c.port;
  }
  alarm(0);
}

// The port's setting picks the transport; port n - 1 reads FOSSIL_COMn.
TEST(PortSetting, NoneAndUnknownTransportsDoNotAnswerTheSignature) {
  alarm(20);
  setenv("FOSSIL_COM4", "none", 1);
  EXPECT_NE(Fossil(0x04, 3), platform::kFossilSignature);
  EXPECT_EQ(platform::FossilSettingProblem(), "");

  setenv("FOSSIL_COM4", "carrier-pigeon", 1);
  EXPECT_NE(Fossil(0x04, 3), platform::kFossilSignature);
  std::string problem = platform::FossilSettingProblem();
  EXPECT_NE(problem.find("FOSSIL_COM4"), std::string::npos) << problem;
  EXPECT_NE(problem.find("carrier-pigeon"), std::string::npos) << problem;
  unsetenv("FOSSIL_COM4");
  EXPECT_EQ(platform::FossilSettingProblem(), "");
  alarm(0);
}

// Runs body in a child process and returns its wait status; the child ends
// with body's result as its exit code.
template <typename Body>
int InChild(Body body) {
  pid_t child = fork();
  if (child == 0) {
    alarm(20);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(StdioDefault, StandardInputAndOutputCarryTheLinkAndGetTheirFlagsBackAtExit) {
  alarm(30);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  int before = fcntl(ends[0], F_GETFL);
  int status = InChild([&] {
    setenv("DOOR_CONSOLE", "none", 1);
    unsetenv("FOSSIL_COM1");
    dup2(ends[0], 0);
    dup2(ends[0], 1);
    if (Fossil(0x04) != platform::kFossilSignature) return 1;
    Transmit("hello");
    Fossil(0x08);
    platform::EndProcess(0);  // not 05h: the process end puts the flags back too
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFrom(ends[1], 5), "hello");
  // The child's descriptors shared this open file description.
  EXPECT_EQ(fcntl(ends[0], F_GETFL), before);
  close(ends[0]);
  close(ends[1]);
  alarm(0);
}

// In a child: the link loses its reader (`loseReader` opens port 0 on a
// transport and closes the far end; not 0 when that failed), then a burst
// is sent and flushed. The child must live to tell that the carrier went.
template <typename LoseReader>
void ExpectABurstToAGoneReaderOnlyTurnsTheCarrierOff(LoseReader loseReader) {
  alarm(30);
  int status = InChild([&] {
    setenv("DOOR_CONSOLE", "none", 1);
    if (const int failed = loseReader()) return failed;
    Transmit(Pattern(8 * 1024));
    Fossil(0x08);
    return (Fossil(0x03) & link_test::kCarrier) ? 2 : 0;
  });
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  alarm(0);
}

TEST(GoneCaller, WritingToAClosedSocketNeverRaisesSigpipe) {
  ExpectABurstToAGoneReaderOnlyTurnsTheCarrierOff([] {
    signal(SIGPIPE, SIG_DFL);  // the send itself must refuse the signal
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    platform::UseFossilTransport(0, std::make_unique<platform::StdioTransport>(ends[0], ends[0]));
    if (Fossil(0x04) != platform::kFossilSignature) return 1;
    close(ends[1]);
    return 0;
  });
}

TEST(GoneCaller, WritingToAPipeWithoutReaderOnlyTurnsTheCarrierOff) {
  ExpectABurstToAGoneReaderOnlyTurnsTheCarrierOff([] {
    platform::InstallStopSignals();  // a pipe cannot refuse SIGPIPE: it is ignored
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return 1;
    platform::UseFossilTransport(0, std::make_unique<platform::StdioTransport>(in[0], out[1]));
    if (Fossil(0x04) != platform::kFossilSignature) return 1;
    close(out[0]);
    return 0;
  });
}

TEST(GoneCaller, AnOutputPipeWithoutReaderIsSeenWithNothingSent) {
  alarm(20);
  setenv("DOOR_CONSOLE", "none", 1);
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  platform::UseFossilTransport(0, std::make_unique<platform::StdioTransport>(in[0], out[1]));
  ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
  EXPECT_TRUE(Fossil(0x03) & link_test::kCarrier);
  close(out[0]);
  EXPECT_FALSE(Fossil(0x03) & link_test::kCarrier);
  platform::CloseFossilPorts();
  for (int fd : {in[0], in[1], out[1]}) close(fd);
  alarm(0);
}

TEST(GoneCaller, ASocketGivenAsBothInputAndOutputIsSeenGoneWithNothingSent) {
  // Standard input and output are two descriptors of one socket: the
  // hang-up shows when the driver reads it.
  alarm(20);
  setenv("DOOR_CONSOLE", "none", 1);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const int out = dup(ends[0]);
  ASSERT_GE(out, 0);
  platform::UseFossilTransport(0, std::make_unique<platform::StdioTransport>(ends[0], out));
  ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
  EXPECT_TRUE(Fossil(0x03) & link_test::kCarrier);
  close(ends[1]);
  EXPECT_FALSE(Fossil(0x03) & link_test::kCarrier);
  platform::CloseFossilPorts();
  for (int fd : {ends[0], out}) close(fd);
  alarm(0);
}

}  // namespace
