// A door session for the terminal tests: the scripted console, FOSSIL
// driver, clock and multiplex service are installed, the door session record
// takes its start-up defaults, and Start() brings the link up for a remote
// caller on COM1, so that every byte the caller gets is recorded. The local
// screen is the console's in-memory screen, read back cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/file_checks.h"
#include "door/door_session.h"
#include "door/link.h"
#include "platform/console.h"
#include "platform/standins/console_for_tests.h"
#include "platform/standins/standin_clock.h"
#include "platform/standins/standin_console.h"
#include "platform/standins/standin_fossil.h"
#include "platform/standins/standin_multiplex.h"

namespace term_test {

// The record open mode of a fresh run: read/write, compatibility mode.
constexpr uint8_t kStartOpenMode = 0x02;

class TermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A loop that waits for a key the script never gives ends the run
    // quickly instead of hanging it.
    console.idleLimit = 2000;
    platform::InstallConsoleDevice(&console);
    platform::ResetConsole();
    clock.Install();
    multiplex.Install();
    fossil.Install();
    SetRecordOpenMode(kStartOpenMode);
    InitDoorSession();
  }

  void TearDown() override {
    platform::ResetConsole();
    platform::InstallConsoleDevice(nullptr);
    SetRecordOpenMode(kStartOpenMode);
  }

  // Brings the link up for a remote caller at 2400 bps and forgets what the
  // start-up sent, so that `fossil.transmitted` holds only what follows.
  // Status row 0 leaves the whole screen as the output window.
  void Start(EmulationMode emulation, uint8_t statusRow = 0) {
    StartLink(1, 2400, "A CALLER", "A CALLER", 3600, emulation, statusRow);
    ASSERT_EQ(doorSession.status, SessionStatus::Ok);
    fossil.ClearRecord();
  }

  // Every byte the caller has received since Start().
  const std::string& Sent() const { return fossil.transmitted; }

  platform::ScriptedConsole console;
  platform::ScriptedFossil fossil;
  platform::FakeClock clock;
  platform::ScriptedMultiplex multiplex;
};

// The text of a byte string with control and high bytes as \xNN, for
// failure messages.
inline std::string Visible(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 32 && b < 127 && b != '\\') {
      text.push_back(c);
    } else {
      text += "\\x";
      text.push_back(kHex[b >> 4]);
      text.push_back(kHex[b & 15]);
    }
  }
  return text;
}

// The cursor position as "column,row", for comparisons that read well.
inline std::string CursorText() {
  return std::to_string(platform::CursorColumn()) + "," + std::to_string(platform::CursorRow());
}

// Bytes given by their codes, for AVATAR texts.
inline std::string Bytes(std::initializer_list<int> codes) {
  std::string text;
  for (int code : codes) text.push_back(static_cast<char>(code));
  return text;
}

}  // namespace term_test
