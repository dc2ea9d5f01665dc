// The console with the scripted device installed and a fresh screen.
#pragma once

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/standins/console_for_tests.h"
#include "platform/standins/standin_console.h"

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallConsoleDevice(&device);
    platform::ResetConsole();
  }
  void TearDown() override {
    platform::ResetConsole();
    platform::InstallConsoleDevice(nullptr);
  }

  // Fills every cell with a character and attribute of its own, so that a
  // cell moved or blanked by mistake shows.
  static void FillScreenWithPattern() {
    for (int cell = 0; cell < platform::kScreenColumns * platform::kScreenRows; ++cell) {
      platform::PutScreenCell(cell, static_cast<uint8_t>('!' + cell % 90), static_cast<uint8_t>(cell % 251));
    }
  }

  // A fresh console whose screen holds the pattern, with the window set and
  // the attribute in force.
  static void PatternInWindow(int left, int top, int right, int bottom, uint8_t attribute) {
    platform::ResetConsole();
    FillScreenWithPattern();
    platform::SetWindow(left, top, right, bottom);
    platform::SetTextAttribute(attribute);
  }

  static platform::ScreenCell PatternCell(int column, int row) {
    int cell = (row - 1) * platform::kScreenColumns + (column - 1);
    return platform::ScreenCell{static_cast<uint8_t>('!' + cell % 90), static_cast<uint8_t>(cell % 251)};
  }

  platform::ScriptedConsole device;
};

inline bool SameCell(const platform::ScreenCell& first, const platform::ScreenCell& second) {
  return first.character == second.character && first.attribute == second.attribute;
}
