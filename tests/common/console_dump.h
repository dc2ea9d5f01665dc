// A console device for tests whose process ends inside the statement: when
// the console is closed it writes the screen's text to standard error as
// "[screen:row|row|...]" (rows without their trailing blanks, blank rows left
// out), where the regular expression of a death test can read it. The mark
// appears only when the console really was closed.
#pragma once

#include <unistd.h>

#include <string>

#include "platform/console.h"

// Writes the closed screen to standard error; every other call is silent.
class ScreenDumpDevice : public platform::ConsoleDevice {
 public:
  bool KeyReady(int) override { return false; }
  uint8_t NextKeyByte() override { return 0; }
  void Sleep(int) override {}
  void Bell() override {}
  void ScreenChanged(const platform::Screen&) override {}
  void Present(const platform::Screen&) override {}
  void PlainText(uint8_t) override {}
  void Close(const platform::Screen& screen) override {
    std::string text = "[screen:";
    bool first = true;
    for (int row = 0; row < platform::kScreenRows; ++row) {
      std::string line;
      for (int column = 0; column < platform::kScreenColumns; ++column) {
        line += static_cast<char>(screen.cells[row * platform::kScreenColumns + column].character);
      }
      line.erase(line.find_last_not_of(' ') + 1);
      if (line.empty()) continue;
      if (!first) text += '|';
      text += line;
      first = false;
    }
    text += "]\n";
    // Straight to the descriptor: the process ends right after this.
    ssize_t written = ::write(2, text.data(), text.size());
    (void)written;
  }
};

// Puts the dump device in place of the real console. Only for the statement
// of a death test: the device lives as long as the process.
inline void UseScreenDump() {
  static ScreenDumpDevice device;
  platform::InstallConsoleDevice(&device);
}
