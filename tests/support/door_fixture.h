// The door session layer on the platform stand-ins: a scripted console (keys
// in; screen, bells and waits out), a scripted FOSSIL driver that records
// every call, a clock that stands still until moved, scripted multiplex and
// BIOS answers. InitDoorSession runs before every test, as at program start.
//
// Nothing here can block for long: every test runs under an alarm, and the
// scripted console ends the process when a key wait finds no key for a
// bounded number of turns.
//
// A test whose statement ends the process (a death test) learns what
// happened through exit handlers: WriteFactsAtExit prints the test's facts
// function to standard error as "[facts ...]", where the regular expression
// of EXPECT_EXIT reads them. A stop anywhere else fails the run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "common/file_checks.h"
#include "common/stop_program.h"
#include "door/door_session.h"
#include "door/link.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/standins/bios_for_tests.h"
#include "platform/standins/console_for_tests.h"
#include "platform/standins/dos_system_for_tests.h"
#include "platform/standins/standin_clock.h"
#include "platform/standins/standin_console.h"
#include "platform/standins/standin_fossil.h"
#include "platform/standins/standin_multiplex.h"
#include "platform/standins/stop_signals_for_tests.h"
#include "platform/stop_signals.h"

namespace door_test {

// Read/write access in compatibility mode: the record-file open mode the
// program starts with.
constexpr uint8_t kStartingOpenMode = 0x02;

// Bytes as readable text: printable ASCII as it is, every other byte (and
// '<') as <XX> in hexadecimal, so that codes show in a failure message and
// in the facts of a death test.
inline std::string Visible(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 32 && byte < 127 && byte != '<') {
      text += c;
    } else {
      text += '<';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
      text += '>';
    }
  }
  return text;
}

// A regular expression that matches exactly the text.
inline std::string Literal(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// What a death test expects on standard error: the facts, whole.
inline std::string FactsAre(std::string_view facts) {
  return Literal("[facts " + std::string(facts) + "]");
}

// Characters of count cells of a row, from a column (both from 1).
inline std::string TextAt(int column, int row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(platform::CellCharacter(column + i, row));
  return text;
}

// The attribute that count cells of a row share, or -1 when they differ.
inline int UniformAttribute(int column, int row, int count) {
  const int first = platform::CellAttribute(column, row);
  for (int i = 1; i < count; ++i) {
    if (platform::CellAttribute(column + i, row) != first) return -1;
  }
  return first;
}

// A row's own mark, "r07 r07 ... r07" on row 7, as ScreenRowText reads it
// (without the trailing blank).
inline std::string RowMark(int row) {
  const std::string mark = "r" + std::to_string(row / 10) + std::to_string(row % 10) + " ";
  std::string text;
  while (text.size() < static_cast<size_t>(platform::kScreenColumns)) text += mark;
  text.resize(platform::kScreenColumns - 1);
  return text;
}

// Fills a row with its mark in attribute 5, so that a row moved, blanked or
// overwritten shows.
inline void MarkRow(int row) {
  const std::string text = RowMark(row) + " ";
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    platform::PutScreenCell((row - 1) * platform::kScreenColumns + column - 1,
                            static_cast<uint8_t>(text[static_cast<size_t>(column - 1)]), 5);
  }
}

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(60);
    current_ = this;
    console.idleLimit = 5000;
    platform::InstallConsoleDevice(&console);
    platform::ResetConsole();
    fossil.Install();
    clock.Set(2024, 3, 10, 12, 0, 0);
    clock.Install();
    multiplex.Install();
    platform::SetBiosAnswers(platform::kVideoModeColorText, 0);
    platform::SetDosVersionForTest(platform::DosVersion{});
    platform::ClearStopSignal();
    SetRecordOpenMode(kStartingOpenMode);
    fossil.onCall = [this](platform::ScriptedFossil&, const platform::FossilCall& call) {
      if (call.function < 0x01 || call.function > 0x03) Note(FunctionName(call.function));
      if (whenCalled) whenCalled(call);
    };
    console.onSleep = [this](int milliseconds) {
      Note("S" + std::to_string(milliseconds));
      if (whenSleeping) whenSleeping(milliseconds);
    };
    InitDoorSession();
    static bool guarded = false;
    if (!guarded) {
      RegisterExitHandler(StopOutsideDeathTest);
      guarded = true;
    }
  }

  void TearDown() override {
    platform::ResetConsole();
    platform::InstallConsoleDevice(nullptr);
    platform::ResetBiosAnswers();
    platform::SetDosVersionForTest(platform::DosVersion{});
    platform::ClearStopSignal();
    SetRecordOpenMode(kStartingOpenMode);
    current_ = nullptr;
    alarm(0);
  }

  // A local caller (no modem) on the given emulation and status row.
  void StartLocal(EmulationMode emulation = EmulationMode::Ansi, uint8_t statusRow = 25,
                  int32_t timeLeft = 3600) {
    StartLink(0, 0, "Bob Smith", "Bob Smith", timeLeft, emulation, statusRow);
  }

  // A remote caller on COM2 (FOSSIL port 1) at 38400.
  void StartRemote(EmulationMode emulation = EmulationMode::Ansi, uint8_t statusRow = 25,
                   int32_t timeLeft = 3600) {
    StartLink(2, 38400, "Bob Smith", "Bob Smith", timeLeft, emulation, statusRow);
  }

  // Forgets what start-up left in the records, so that a test sees only
  // what its own operations did.
  void ForgetRecords() {
    fossil.ClearRecord();
    console.bells = 0;
    console.sleeps.clear();
    console.sleptMs = 0;
    events.clear();
  }

  // "F04", "F1B", ... for a FOSSIL function.
  static std::string FunctionName(uint8_t function) {
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("F") + kHex[function >> 4] + kHex[function & 15];
  }

  void Note(const std::string& event) {
    if (!events.empty()) events += ' ';
    events += event;
  }

  // A stop of the program would end the whole test run with the door's exit
  // code, 0, as if every test had passed. Registered before any other
  // handler, this runs last: outside a death test it makes the run fail.
  static void StopOutsideDeathTest() {
    if (current_ != nullptr && current_->stopExpected) return;
    std::fputs("The door stopped the program in a test that does not expect it to.\n", stderr);
    std::fflush(stderr);
    std::_Exit(98);
  }

  // For the statement of a death test: the program is to stop.
  static void ExpectStop() {
    if (current_ != nullptr) current_->stopExpected = true;
  }

  // For death tests: registers the handler that prints facts() to standard
  // error; register it before any other, so that it runs after them.
  static void RegisterFactsHandler() {
    ExpectStop();
    RegisterExitHandler(WriteFactsAtExit);
  }

  static void WriteFactsAtExit() {
    if (current_ == nullptr || !current_->facts) return;
    const std::string text = "[facts " + current_->facts() + "]\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

  // For death tests: counts the runs of the shutdown hook.
  static void CountShutdown() {
    if (current_ != nullptr) ++current_->shutdowns;
  }

  // Makes the exit handlers run as in the program: the facts last, and
  // before them a handler that ends the door session once more.
  static void RegisterProgramExitHandlers() {
    RegisterFactsHandler();
    RegisterExitHandler(EndDoorSession);
  }

  platform::ScriptedConsole console;
  platform::ScriptedFossil fossil;
  platform::FakeClock clock;
  platform::ScriptedMultiplex multiplex;

  // The FOSSIL calls that shape a door session (not 01h to 03h) and the
  // waits, in the order they happened: "F04 F1B S1000 F08 S500 F05".
  std::string events;
  // Called after the record of each FOSSIL call and each wait.
  std::function<void(const platform::FossilCall&)> whenCalled;
  std::function<void(int)> whenSleeping;

  // What a death test reports from its exit handler.
  std::function<std::string()> facts;
  int shutdowns = 0;
  bool stopExpected = false;

 private:
  static inline DoorTest* current_ = nullptr;
};

}  // namespace door_test
