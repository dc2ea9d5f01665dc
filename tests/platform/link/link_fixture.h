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
#include "platform/fossil_transport_stdio.h"
#include "platform/stop_signals.h"

namespace link_test {

constexpr uint16_t kDataReady = 0x0100;
constexpr uint16_t kOutputEmpty = 0x4000;
constexpr uint16_t kCarrier = 0x0080;

// One call of the driver in force; returns AX.
inline uint16_t Fossil(uint8_t function, uint16_t port = 0, uint8_t al = 0) {
  platform::FossilRegisters registers;
  registers.ax = static_cast<uint16_t>(function << 8 | al);
  registers.dx = port;
  platform::FossilInterrupt(registers);
  return registers.ax;
}

// A pattern of the given length that shows a lost or reordered byte.
inline std::string Pattern(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

// Queues every byte of the text with 01h on the port.
inline void Transmit(const std::string& text, uint16_t port = 0) {
  for (char byte : text) Fossil(0x01, port, static_cast<uint8_t>(byte));
}

// Reads from fd until `want` bytes arrived, the writer closed, or no byte
// came for the given milliseconds.
inline std::string ReadFrom(int fd, size_t want, int quietMs = 2000) {
  std::string got;
  char buffer[65536];
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Port 0 over a socket pair; the test holds the caller's end.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(60);
    setenv("DOOR_CONSOLE", "none", 1);
    platform::InstallStopSignals();
    platform::ClearStopSignal();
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
    platform::CloseFossilPorts();
    platform::SetFossilStallLimitForTest(0);
    platform::ClearStopSignal();
    if (door_ >= 0) close(door_);
    if (caller_ >= 0) close(caller_);
    alarm(0);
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
