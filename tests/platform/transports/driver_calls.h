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
#include "platform/linux/input_wait.h"
#include "platform/stop_signals.h"
#include "tests/support/fossil_calls.h"

namespace transport_test {

using doortest::Fossil;
using doortest::kCarrier;
using doortest::kDataReady;
using doortest::ReadFrom;
using doortest::Transmit;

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

// A pattern that shows a lost or moved byte: every other byte is 255, so
// that a send cut short at any place on the telnet wire cuts a doubled 255
// in half about every second time.
inline std::string Pattern(size_t length) {
  std::string text(length, '\xff');
  for (size_t i = 0; i < length; i += 2) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

using doortest::DriverTest;

}  // namespace transport_test
