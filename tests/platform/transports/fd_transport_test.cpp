// The fd transport under the driver: a socket the host passed is served as
// a telnet caller, and a descriptor that is no connected stream socket
// gets no driver.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "driver_calls.h"
#include "platform/linux/fossil_transport_fd.h"
#include "platform/standins/fossil_transport_for_tests.h"

namespace {

using transport_test::Fossil;
using transport_test::ReadFrom;
using transport_test::Transmit;

const std::string kOpening("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x03", 15);

class FdTransport : public transport_test::DriverTest {};

TEST_F(FdTransport, APassedSocketCarriesTheTelnetCallerAndIsGivenBackAsItWas) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const int flagsBefore = fcntl(ends[1], F_GETFL);
  platform::UseFossilTransport(0, platform::MakeDescriptorTransport(std::to_string(ends[1])));
  ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
  EXPECT_EQ(ReadFrom(ends[0], kOpening.size()), kOpening);
  // Keys without the commands around them; output with 255 doubled.
  const std::string typed = "\xff\xfd\x63" "ab";
  ASSERT_EQ(write(ends[0], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(transport_test::ReceiveKeys(2), "ab");
  Transmit("x\xffy");
  Fossil(0x08);
  EXPECT_EQ(ReadFrom(ends[0], 3 + 4), std::string("\xff\xfc\x63" "x\xff\xffy", 7));
  Fossil(0x05);
  platform::CloseFossilPorts();
  // The host's socket is still open, with its own flags.
  EXPECT_EQ(fcntl(ends[1], F_GETFL), flagsBefore);
  close(ends[0]);
  close(ends[1]);
}

TEST_F(FdTransport, ADescriptorThatIsNoStreamSocketGetsNoDriver) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  int datagrams[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagrams), 0);
  const int closed = dup(pipeEnds[0]);
  close(closed);
  for (const std::string& setting : {std::to_string(pipeEnds[0]), std::to_string(datagrams[0]),
                                     std::to_string(closed), std::string("x3"), std::string(""),
                                     std::string("99999999999")}) {
    SCOPED_TRACE(setting);
    platform::UseFossilTransport(0, platform::MakeDescriptorTransport(setting));
    EXPECT_NE(Fossil(0x04), platform::kFossilSignature);
  }
  for (int fd : {pipeEnds[0], pipeEnds[1], datagrams[0], datagrams[1]}) close(fd);
}

// The drop file names a passed socket by its handle alone; the setting the
// platform makes of it must reach that very descriptor, or the caller would
// get no driver, or another descriptor's bytes.
TEST_F(FdTransport, AHandleFromTheDropFileServesTheSocketItNames) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::string problem;
  platform::MakeFossilTransport(platform::HandedSocketTransport(std::to_string(ends[1])), problem);
  EXPECT_EQ(problem, "");
  platform::SetPortTransport(0, platform::HandedSocketTransport(std::to_string(ends[1])));
  ASSERT_EQ(Fossil(0x04), platform::kFossilSignature);
  EXPECT_EQ(ReadFrom(ends[0], kOpening.size()), kOpening);
  Transmit("ok");
  Fossil(0x08);
  EXPECT_EQ(ReadFrom(ends[0], 2), "ok");
  platform::CloseFossilPorts();
  platform::SetPortTransport(0, "");
  close(ends[0]);
  close(ends[1]);
}

TEST(FdSetting, TheSettingNamesTheTransport) {
  std::string problem;
  auto transport = platform::MakeFossilTransport("fd:3", problem);
  EXPECT_EQ(problem, "");
  EXPECT_NE(dynamic_cast<platform::DescriptorTransport*>(transport.get()), nullptr);
}

}  // namespace
