// A console device for tests of the door's layers: keys come from a script
// the test fills, and bells, waits, plain text and presents are recorded.
// The screen itself is the console's in-memory screen, read with the
// helpers below.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace platform {

// Scripted keys in, recorded effects out. Install with
// InstallConsoleDevice(&console) and put back with InstallConsoleDevice(nullptr).
class ScriptedConsole : public ConsoleDevice {
 public:
  // Queues one key byte.
  void PushKey(uint8_t key);
  // Queues every byte of the text as a key.
  void PushText(std::string_view text);
  // Queues an extended key: code 0, then the scan code.
  void PushExtendedKey(uint8_t scanCode);
  // Key bytes not yet read.
  size_t KeysLeft() const { return keys_.size(); }

  bool KeyReady(int waitMs) override;
  uint8_t NextKeyByte() override;
  void Sleep(int milliseconds) override;
  void Bell() override;
  void ScreenChanged(const Screen& screen) override;
  void Present(const Screen& screen) override;
  void PlainText(uint8_t character) override;
  void Close(const Screen& screen) override;
  void StartView(const Screen& screen) override;
  void LinkUses(int fd) override;
  bool Headless() const override { return headless; }

  // Called each time a key test finds no key; it may push keys.
  std::function<void()> onIdle;
  // Called with each wait's length.
  std::function<void(int)> onSleep;
  // What the device answers to Headless.
  bool headless = false;
  // Key tests in a row that may find nothing before the script is taken as
  // run dry: the process then ends with a message instead of waiting for
  // ever.
  int idleLimit = 100000;

  int bells = 0;
  std::vector<int> sleeps;          // every wait, in order
  int sleptMs = 0;                  // their sum
  std::vector<int> keyWaits;        // the wait asked of each empty key test
  std::string plainText;            // bytes written as plain text, as given
  int presents = 0;
  int screenChanges = 0;
  int closes = 0;
  bool viewStarted = false;
  std::vector<int> linkDescriptors;

 private:
  std::deque<uint8_t> keys_;
  int idleInARow_ = 0;
};

// A row of the console's screen (1 to 25) as its character bytes, without
// the blanks at its end.
std::string ScreenRowText(int row);
// The attribute and character of a screen cell (column and row from 1).
uint8_t CellAttribute(int column, int row);
uint8_t CellCharacter(int column, int row);

}  // namespace platform
