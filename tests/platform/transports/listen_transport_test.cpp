// The listen transport under the driver, with the test as the telnet
// caller on a loopback socket: the opening, keys without commands, answers,
// doubled 255s in large output, the carrier, and the wait for the caller.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <memory>
#include <thread>

#include "driver_calls.h"
#include "platform/linux/fossil_transport_listen.h"
#include "platform/standins/fossil_transport_for_tests.h"
#include "platform/standins/stop_signals_for_tests.h"
#include "tests/support/loopback.h"

namespace {

using transport_test::Fossil;
using transport_test::ReadFrom;
using transport_test::Transmit;

const std::string kOpening("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x03", 15);

// A socket connected to the loopback port, or -1.
// What a telnet client makes of the door's wire form: IAC IAC is 255 and
// CR NUL is CR (the door sends that while the client has not agreed to
// binary input, as in these tests).
std::string ClientReads(const std::string& wire) {
  std::string data;
  for (size_t i = 0; i < wire.size(); ++i) {
    data.push_back(wire[i]);
    const bool pair = (wire[i] == '\xff' && i + 1 < wire.size() && wire[i + 1] == '\xff') ||
                      (wire[i] == '\r' && i + 1 < wire.size() && wire[i + 1] == '\0');
    if (pair) ++i;
  }
  return data;
}

// Port 0 listens on a free loopback port; the test is the caller.
class ListenTest : public transport_test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    auto transport = std::make_unique<platform::ListenTransport>("127.0.0.1:0");
    ASSERT_TRUE(transport->Listen());
    port_ = transport->BoundPort();
    ASSERT_NE(port_, 0);
    transport_ = transport.get();
    platform::UseFossilTransport(0, std::move(transport));
  }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
    DriverTest::TearDown();
  }

  // Connects, opens the port and reads the door's opening.
  void CallerConnects() {
    caller_ = doortest::ConnectToLoopback(port_);
    ASSERT_GE(caller_, 0);
    ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
    ASSERT_EQ(ReadFrom(caller_, kOpening.size()), kOpening);
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  uint16_t port_ = 0;
  int caller_ = -1;
  platform::ListenTransport* transport_ = nullptr;  // owned by the driver
};

TEST_F(ListenTest, TheCallerGetsTheOpeningAndTheDoorsOutputWith255Doubled) {
  CallerConnects();
  Transmit("x\xffy\r\n");
  Fossil(0x08);
  EXPECT_EQ(ReadFrom(caller_, 6), "x\xff\xffy\r\n");
}

TEST_F(ListenTest, KeysArriveWithoutCommandsAndRefusedOptionsAreAnswered) {
  CallerConnects();
  // Text, DO ECHO (the answer to the door's offer), WILL NAWS, a window
  // size subnegotiation, text and CR NUL.
  const char stream[] = "ab\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "c\r";
  Send(std::string(stream, sizeof stream));  // the literal's own NUL ends the CR
  EXPECT_EQ(transport_test::ReceiveKeys(4), "abc\r");
  EXPECT_EQ(ReadFrom(caller_, 3), "\xff\xfe\x1f") << "DONT NAWS, and nothing for DO ECHO";
}

TEST_F(ListenTest, LargeOutputFullOf255ArrivesWholeThroughASmallSocketBuffer) {
  CallerConnects();
  // A small send buffer, so that the socket takes the output in many
  // pieces; where a piece may stop is the telnet layer's own test.
  int size = 4096;
  setsockopt(transport_->OutputDescriptor(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  const std::string text = transport_test::Pattern(300 * 1024);
  std::string received;
  std::thread reader([&] {
    std::string wire;
    // Reads until the client has the whole text, or no byte comes.
    while (received.size() < text.size()) {
      const std::string more = ReadFrom(caller_, 1);
      if (more.empty()) break;
      wire += more;
      received = ClientReads(wire);
    }
  });
  Transmit(text);
  Fossil(0x08);
  reader.join();
  ASSERT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text) << "a byte was lost, moved or cut in half";
}

TEST_F(ListenTest, TheCallerClosingTurnsTheCarrierOffAfterTheLastKeys) {
  CallerConnects();
  EXPECT_TRUE(Fossil(0x03) & transport_test::kCarrier);
  Send("q");
  close(caller_);
  caller_ = -1;
  EXPECT_EQ(transport_test::ReceiveKeys(1), "q");
  EXPECT_TRUE(transport_test::CarrierGoesOff());
  Transmit("after");
  Fossil(0x08);  // output to a caller who has gone is dropped, never waited for
  EXPECT_FALSE(Fossil(0x03) & transport_test::kCarrier);
}

TEST_F(ListenTest, ASecondCallerIsRefusedWhileTheFirstIsOnLine) {
  CallerConnects();
  EXPECT_EQ(doortest::ConnectToLoopback(port_), -1);
  EXPECT_TRUE(Fossil(0x03) & transport_test::kCarrier);
}

TEST_F(ListenTest, TheWaitForACallerEndsOnAStopSignal) {
  const pthread_t door = pthread_self();
  std::thread sysop([door] {
    usleep(100 * 1000);
    pthread_kill(door, SIGTERM);
  });
  EXPECT_NE(Fossil(0x04), platform::kFossilSignature);
  sysop.join();
  EXPECT_TRUE(platform::StopSignalReceived());
  platform::ClearStopSignal();
  EXPECT_EQ(doortest::ConnectToLoopback(port_), -1) << "the listening socket is closed";
}

TEST_F(ListenTest, TheWaitGoesOnUntilACallerComes) {
  std::thread caller([this] {
    usleep(100 * 1000);
    caller_ = doortest::ConnectToLoopback(port_);
  });
  EXPECT_EQ(Fossil(0x04), platform::kFossilSignature);
  caller.join();
  ASSERT_GE(caller_, 0);
  EXPECT_EQ(ReadFrom(caller_, kOpening.size()), kOpening);
}

TEST(ListenSetting, AnAddressInUseOrNoAddressAnswersNoDriver) {
  alarm(20);
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string taken = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  for (const std::string& setting : {taken, std::string("127.0.0.1"), std::string("192.0.2.1:23")}) {
    platform::UseFossilTransport(0, std::make_unique<platform::ListenTransport>(setting));
    EXPECT_NE(Fossil(0x04), platform::kFossilSignature) << setting;
    EXPECT_FALSE(Fossil(0x03) & transport_test::kCarrier) << setting;
  }
  platform::CloseFossilPorts();
  close(holder);
  alarm(0);
}

}  // namespace
