// A caller's link for the FOSSIL tests: port 0 of the Linux driver runs the
// stdio transport over one end of a socket pair, and the test plays the
// caller on the other end. Every test runs under an alarm, so a wait that
// never ends fails the run instead of hanging it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/fossil.h"
#include "platform/fossil_transport.h"
#include "platform/linux/fossil_transport_stdio.h"
#include "platform/standins/fossil_transport_for_tests.h"
#include "platform/stop_signals.h"
#include "tests/support/fossil_calls.h"

namespace link_test {

using doortest::Fossil;
using doortest::kCarrier;
using doortest::kDataReady;
using doortest::kOutputEmpty;
using doortest::ReadFrom;
using doortest::Transmit;

// A pattern of the given length that shows a lost or reordered byte.
inline std::string Pattern(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

// Port 0 over a socket pair; the test holds the caller's end.
class LinkTest : public doortest::DriverTest {
 protected:
  void SetUp() override {
    doortest::DriverTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    door_ = ends_[0];
    caller_ = ends_[1];
    // A small socket buffer, so that a burst of output is mostly the
    // driver's own queue and not the kernel's.
    int size = 4096;
    setsockopt(door_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(caller_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    platform::UseFossilTransport(0, std::make_unique<platform::StdioTransport>(door_, door_));
  }

  void TearDown() override {
    platform::SetFossilStallLimitForTest(0);
    doortest::DriverTest::TearDown();
    if (door_ >= 0) close(door_);
    if (caller_ >= 0) close(caller_);
  }

  // Opens port 0 and expects the driver to answer.
  void OpenLink() { ASSERT_EQ(Fossil(0x04), platform::kFossilSignature); }

  // The caller hangs up.
  void CallerHangsUp() {
    close(caller_);
    caller_ = -1;
  }

  int ends_[2] = {-1, -1};
  int door_ = -1;
  int caller_ = -1;
};

}  // namespace link_test
