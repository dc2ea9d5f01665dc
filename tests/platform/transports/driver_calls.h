// Calls of the Linux FOSSIL driver and reads of the caller's end, for the
// tests of the serial and listen transports. Each test runs under an alarm,
// so a wait that never ends fails the run instead of hanging it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fossil.h"
#include "platform/fossil_transport.h"
#include "platform/input_wait.h"
#include "platform/stop_signals.h"

namespace transport_test {

constexpr uint16_t kDataReady = 0x0100;
constexpr uint16_t kCarrier = 0x0080;

// One call of the driver on port 0 (COM1); returns AX.
inline uint16_t Fossil(uint8_t function, uint8_t al = 0) {
  platform::FossilRegisters registers;
  registers.ax = static_cast<uint16_t>(function << 8 | al);
  registers.dx = 0;
  platform::FossilInterrupt(registers);
  return registers.ax;
}

// Queues every byte of the text with 01h.
inline void Transmit(const std::string& text) {
  for (char byte : text) Fossil(0x01, static_cast<uint8_t>(byte));
}

// Takes received bytes with 03h and 02h until `want` of them came or no
// byte came for a bounded number of idle waits.
inline std::string ReceiveKeys(size_t want) {
  std::string keys;
  for (int idle = 0; keys.size() < want && idle < 200;) {
    if (Fossil(0x03) & kDataReady) {
      keys.push_back(static_cast<char>(Fossil(0x02) & 0xFF));
      idle = 0;
    } else {
      platform::WaitForInput(20);
      ++idle;
    }
  }
  return keys;
}

// Asks for the status until the carrier is off, within a bound; true when
// it went off.
inline bool CarrierGoesOff() {
  for (int turn = 0; turn < 200; ++turn) {
    if (!(Fossil(0x03) & kCarrier)) return true;
    platform::WaitForInput(20);
  }
  return false;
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

// A pattern that shows a lost or moved byte: every other byte is 255, so
// that a send cut short at any place on the telnet wire cuts a doubled 255
// in half about every second time.
inline std::string Pattern(size_t length) {
  std::string text(length, '\xff');
  for (size_t i = 0; i < length; i += 2) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

// The driver's port 0 taken afresh by every test, under an alarm.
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

}  // namespace transport_test
