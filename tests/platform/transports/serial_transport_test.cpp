// The serial transport under the driver, on a pseudo-terminal pair: the
// door opens the pair's terminal side by name as it would /dev/ttyS0, and
// the test plays the modem on the other side. A pseudo-terminal has no
// modem lines, so the carrier here follows the modem's side being open;
// the carrier detect line itself needs a real port.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <memory>
#include <thread>

#include "driver_calls.h"
#include "platform/linux/fossil_transport_serial.h"
#include "platform/standins/fossil_transport_for_tests.h"

namespace {

using transport_test::Fossil;
using transport_test::ReadFrom;
using transport_test::Transmit;

// A pseudo-terminal in the state a login would leave it: cooked, echoing,
// 9600 bit/s, seven bits with parity, as a door may well find a line.
class SerialTest : public transport_test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    char name[128] = {};
    ASSERT_EQ(openpty(&modem_, &line_, name, nullptr, nullptr), 0);
    name_ = name;
    termios cooked{};
    ASSERT_EQ(tcgetattr(line_, &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cflag = (cooked.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CLOCAL;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    ASSERT_EQ(tcsetattr(line_, TCSANOW, &cooked), 0);
    ASSERT_EQ(tcgetattr(line_, &before_), 0);
    auto transport = std::make_unique<platform::SerialTransport>(name_);
    transport_ = transport.get();
    platform::UseFossilTransport(0, std::move(transport));
  }
  void TearDown() override {
    DriverTest::TearDown();
    if (modem_ >= 0) close(modem_);
    close(line_);
  }

  void ModemSends(const std::string& bytes) {
    ASSERT_EQ(write(modem_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int modem_ = -1;
  int line_ = -1;  // the terminal side, kept open to read its settings
  std::string name_;
  termios before_{};
  platform::SerialTransport* transport_ = nullptr;  // owned by the driver
};

TEST_F(SerialTest, TheLineIsRawWhileOpenKeepsItsSpeedAndIsPutBackAtTheEnd) {
  ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
  termios open{};
  ASSERT_EQ(tcgetattr(line_, &open), 0);
  EXPECT_EQ(open.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(open.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(open.c_oflag & OPOST, 0u);
  EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(open.c_cflag & (PARENB | CSTOPB | CLOCAL), 0u) << "8N1 with the carrier watched";
  EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B9600)) << "the speed stays as found";
  EXPECT_EQ(cfgetispeed(&open), static_cast<speed_t>(B9600));

  // 05h leaves the link as it is, for the closing lines; the end of the
  // process puts the line back.
  Fossil(0x05);
  termios released{};
  ASSERT_EQ(tcgetattr(line_, &released), 0);
  EXPECT_EQ(released.c_lflag & (ECHO | ICANON), 0u) << "05h keeps the caller's link";
  platform::CloseFossilPorts();
  termios after{};
  ASSERT_EQ(tcgetattr(line_, &after), 0);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_cflag, before_.c_cflag);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

TEST_F(SerialTest, EveryByteCrossesUntouchedAndNothingIsEchoed) {
  ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
  // CR, interrupt, XON, XOFF, end of file, 255 and a high byte: each of
  // them would be changed or eaten by a line discipline.
  const std::string keys = std::string("\r\x03\x11\x13\x04\xff\x80\n", 8);
  ModemSends(keys);
  EXPECT_EQ(transport_test::ReceiveKeys(keys.size()), keys);
  const std::string output = std::string("Z\n\r\xff\x00", 5);
  Transmit(output);
  Fossil(0x08);
  EXPECT_EQ(ReadFrom(modem_, output.size()), output)
      << "no echo of the keys before it, no LF turned into CR LF";
}

TEST_F(SerialTest, LargeOutputHasLeftInOrderOnceFlushReturns) {
  ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
  const std::string text = transport_test::Pattern(200 * 1024);
  std::string received;
  std::thread modem([&] { received = ReadFrom(modem_, text.size()); });
  Transmit(text);
  Fossil(0x08);
  Fossil(0x05);
  modem.join();
  ASSERT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

TEST_F(SerialTest, WithoutModemLinesTheCarrierFollowsTheOtherSideBeingOpen) {
  ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
  EXPECT_FALSE(transport_->HasModemLines()) << "a pseudo-terminal has no carrier detect line";
  EXPECT_TRUE(Fossil(0x03) & transport_test::kCarrier);
  ModemSends("k");
  EXPECT_EQ(transport_test::ReceiveKeys(1), "k");
  // The hang-up. The kernel drops input that nobody has read by then, as a
  // serial port's hang-up does.
  close(modem_);
  modem_ = -1;
  EXPECT_TRUE(transport_test::CarrierGoesOff());
  Transmit("gone");
  Fossil(0x08);
  EXPECT_FALSE(Fossil(0x03) & transport_test::kCarrier);
}

TEST(SerialSetting, ADeviceThatIsNoTerminalOrIsMissingAnswersNoDriver) {
  alarm(20);
  for (const char* setting : {"/dev/null", "/dev/no-such-serial-port", ""}) {
    platform::UseFossilTransport(0, std::make_unique<platform::SerialTransport>(setting));
    EXPECT_NE(Fossil(0x04), platform::kFossilSignature) << setting;
  }
  platform::CloseFossilPorts();
  alarm(0);
}

}  // namespace
