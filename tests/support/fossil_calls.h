// Calls of the FOSSIL driver as the door makes them, bounded reads from the
// far end of a link, and a fixture that gives each test the driver afresh,
// for the tests of the driver and its transports.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/fossil.h"
#include "platform/fossil_transport.h"
#include "platform/standins/stop_signals_for_tests.h"
#include "platform/stop_signals.h"

namespace doortest {

// Bits of the port status (function 03h).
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

// Asks for the driver's information block (1Bh) into a buffer of size
// bytes; returns AX, the bytes the driver wrote.
inline uint16_t FossilInformation(uint8_t* buffer, uint16_t size, uint16_t port = 0) {
  platform::FossilRegisters registers;
  registers.ax = 0x1B00;
  registers.dx = port;
  registers.cx = size;
  registers.esdi = buffer;
  platform::FossilInterrupt(registers);
  return registers.ax;
}

// Queues every byte of the text with 01h on the port.
inline void Transmit(const std::string& text, uint16_t port = 0) {
  for (char byte : text) Fossil(0x01, port, static_cast<uint8_t>(byte));
}

// Reads from fd until `want` bytes arrived, the other side closed, or no
// byte came for quietMs.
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

// The driver's ports taken afresh by every test, under an alarm that ends a
// test program that hangs.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(60);
    setenv("DOOR_CONSOLE", "none", 1);
    platform::InstallStopSignals();
    platform::ClearStopSignal();
  }
  void TearDown() override {
    platform::CloseFossilPorts();
    platform::ClearStopSignal();
    alarm(0);
  }
};

}  // namespace doortest
