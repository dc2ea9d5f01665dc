// The FOSSIL_COMn values of the serial and listen transports: what each
// argument reads as, and which transport a value makes.
#include <gtest/gtest.h>

#include <string>

#include "platform/fossil_transport.h"
#include "platform/linux/fossil_transport_listen.h"
#include "platform/linux/fossil_transport_serial.h"
#include "platform/linux/fossil_transport_stdio.h"

namespace {

// A listen: argument and what it reads as.
struct ListenCase {
  const char* text;
  bool valid;
  const char* host;
  // Sixteen bits hold 0 to 65535, so the 65535 row is the largest port a case can expect; 65536
  // can only stand in a refused row.
  uint16_t port;
};

TEST(ListenAddress, HostAndPortAreReadAndMalformedOnesRefused) {
  // The last colon does not simply split host from port. A host that itself has colons needs
  // brackets, which are stripped: [::1]:2323 gives ::1, while ::1:2323 is refused. An empty host
  // passes bare (:2323) but not in brackets ([]:23). The port must be there and be all digits, and
  // 000002323 is refused although its value, 2323, is in range.
  const ListenCase cases[] = {
      {"127.0.0.1:2323", true, "127.0.0.1", 2323},
      {"localhost:23", true, "localhost", 23},
      {":2323", true, "", 2323},
      {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"[::1]:2323", true, "::1", 2323},
      {"127.0.0.1:65535", true, "127.0.0.1", 65535},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:23x", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1:000002323", false, "", 0},
      {"::1:2323", false, "", 0},
      {"[::1]2323", false, "", 0},
      {"[::1", false, "", 0},
      {"[]:23", false, "", 0},
      {"", false, "", 0},
  };
  for (const ListenCase& c : cases) {
    platform::ListenAddress address;
    // Marker values that no row expects, so that a host left alone can be told from one set to
    // empty: the :2323 row passes only if the parser really writes an empty host.
    address.host = "unchanged";
    address.port = 7;
    const bool valid = platform::ParseListenAddress(c.text, address);
    EXPECT_EQ(valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(address.host, c.host) << c.text;
      EXPECT_EQ(address.port, c.port) << c.text;
    } else {
      EXPECT_EQ(address.host, "unchanged") << c.text << ": a refused text changes nothing";
    }
  }
}

// A serial: argument and the device it names.
struct SerialCase {
  const char* text;
  bool valid;
  const char* device;
};

TEST(SerialDevice, AbsolutePathsAndBareNamesUnderDev) {
  // A bare name gets /dev/ put before it, so ttyUSB0 becomes /dev/ttyUSB0. A name with a slash
  // inside must be absolute, which is why serial/ttyS1 is refused, and /dev/ is refused because no
  // device name follows the folder.
  const SerialCase cases[] = {
      {"/dev/ttyS0", true, "/dev/ttyS0"},
      {"/dev/serial/by-id/usb-modem", true, "/dev/serial/by-id/usb-modem"},
      {"ttyUSB0", true, "/dev/ttyUSB0"},
      {"serial/ttyS1", false, ""},
      {"/dev/", false, ""},
      {"", false, ""},
  };
  for (const SerialCase& c : cases) {
    std::string device = "unchanged";
    EXPECT_EQ(platform::ParseSerialDevice(c.text, device), c.valid) << c.text;
    // A refused text must leave the caller's string as it was, not merely return false.
    EXPECT_EQ(device, c.valid ? c.device : "unchanged") << c.text;
  }
}

TEST(TransportKinds, SerialAndListenValuesMakeTheirTransports) {
  struct Case {
    const char* setting;
    const char* description;
  };
  // The prefix is matched with its case: Listen: makes the "no driver" transport. A bad address
  // after a correct prefix, as in listen:bad, still makes the telnet transport and puts nothing in
  // the problem text.
  const Case cases[] = {
      {"serial:/dev/ttyS0", "morven Linux FOSSIL, serial transport"},
      {"listen:127.0.0.1:2323", "morven Linux FOSSIL, telnet transport"},
      {"listen:bad", "morven Linux FOSSIL, telnet transport"},
      {"Listen:127.0.0.1:2323", "no driver"},
  };
  for (const Case& c : cases) {
    std::string problem;
    auto transport = platform::MakeFossilTransport(c.setting, problem);
    // ASSERT rather than EXPECT, since the next check dereferences the pointer; a null ends the
    // whole test here.
    ASSERT_NE(transport, nullptr) << c.setting;
    EXPECT_STREQ(transport->Description(), c.description) << c.setting;
    // Compares two truth values: the problem text must be empty for a working transport and must
    // be filled for "no driver".
    EXPECT_EQ(problem.empty(), std::string(c.description) != "no driver") << c.setting;
  }
}

TEST(RawLine, OnlyWhatARawLinkNeedsChanges) {
  termios found{};
  found.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | INPCK | IGNCR;
  found.c_oflag = OPOST | ONLCR;
  found.c_lflag = ECHO | ECHOE | ICANON | ISIG | IEXTEN;
  // CREAD is left out and CLOCAL put in on purpose for the check below, which wants the opposite
  // of both.
  found.c_cflag = CS7 | PARENB | CSTOPB | CLOCAL | HUPCL | CRTSCTS | B2400;
  const termios raw = platform::RawLineSettings(found);
  EXPECT_EQ(raw.c_iflag, 0u);
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(ONLCR)) << "OPOST off makes the rest moot";
  EXPECT_EQ(raw.c_lflag, 0u);
  // CS7, parity and the second stop bit give way to CS8. CREAD must be added, or the line would
  // receive nothing, and CLOCAL must go, since it makes the terminal driver ignore the modem's
  // carrier.
  EXPECT_EQ(raw.c_cflag, static_cast<tcflag_t>(CS8 | CREAD | HUPCL | CRTSCTS | B2400))
      << "speed, hang-up on close and hardware flow control stay as found";
  // With VMIN 1 and VTIME 0 a blocking read waits without a time limit for at least one byte. The
  // settings started out zeroed, so the 1 shows that it was set.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

// A caller's terminal on standard input and output: raw for the call, but
// its line (speed, modem control, the carrier's watch) is the host's own.
TEST(RawCallerTerminal, KeysAndLineEndsPassAndTheLineStaysAsFound) {
  termios found{};
  found.c_iflag = ICRNL | INLCR | IXON | IXANY | ISTRIP | BRKINT | IMAXBEL | IUTF8;
  found.c_oflag = OPOST | ONLCR;
  found.c_lflag = ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN | TOSTOP;
  found.c_cflag = CS7 | PARENB | CLOCAL | HUPCL | B9600;
  found.c_cc[VINTR] = 3;
  // VMIN 0 and VTIME 5 differ from the 1 and 0 expected at the end, so both have to be
  // overwritten, whereas the VINTR value has to survive.
  found.c_cc[VMIN] = 0;
  found.c_cc[VTIME] = 5;
  const termios raw = platform::RawCallerTerminal(found);
  EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(IUTF8)) << "nothing turns or eats a key";
  // Looks at the OPOST bit alone; what happens to ONLCR is left open, as it does nothing once
  // OPOST is off.
  EXPECT_EQ(raw.c_oflag & OPOST, 0u) << "LF goes out as LF";
  EXPECT_EQ(raw.c_lflag, 0u) << "no echo, no line editing, no signals from keys";
  // Unlike the serial line above, CLOCAL stays here, because it was set in the terminal as found.
  EXPECT_EQ(raw.c_cflag, static_cast<tcflag_t>(CS8 | CREAD | CLOCAL | HUPCL | B9600))
      << "eight bits; the speed and the modem control stay as found";
  EXPECT_EQ(raw.c_cc[VINTR], 3) << "the control characters are kept for the way back";
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

}  // namespace
