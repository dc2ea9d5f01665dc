// A real terminal emulator for the tests: libvterm (Debian's libvterm-dev)
// fed with the exact bytes a terminal received, read back cell by cell with
// each cell's colours as a PC attribute. libvterm is loaded at run time, so
// the tests build without it and skip, saying so, when it is missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace clients_test {

// One cell as the emulator shows it.
struct EmulatedCell {
  uint32_t character = ' ';  // the code point; 0 reads as a blank
  uint8_t attribute = 7;     // PC colours: background * 16 + foreground
};

// How a terminal reads the bytes it receives: as code page 437, as a BBS
// terminal does, or as UTF-8.
enum class Charset { kCp437, kUtf8 };

// An emulated terminal of the given size.
class TerminalEmulator {
 public:
  TerminalEmulator(int rows, int columns, Charset charset);
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  // True when libvterm could be loaded; otherwise why holds the reason.
  static bool Available(std::string& why);

  // Takes received bytes. Code page 437 is turned into UTF-8 on the way
  // in (by iconv, which libvterm lacks); control bytes stay controls.
  void Feed(std::string_view bytes);
  // Rows and columns are counted from 1, as the door counts them.
  EmulatedCell Cell(int row, int column) const;
  // The row's characters from the column on, count cells long, with code
  // points above 255 as '?', so that tests compare plain texts.
  std::string Text(int row, int column, int count) const;
  // The whole row, trailing blanks removed.
  std::string Row(int row) const;
  // True when the text stands somewhere on the screen.
  bool Shows(std::string_view text) const;
  // The whole screen as lines, for failure messages.
  std::string Dump() const;

  // The loaded library's functions (known to the emulator only).
  struct Library;

 private:
  const Library* library_ = nullptr;
  void* terminal_ = nullptr;
  void* screen_ = nullptr;
  int rows_;
  int columns_;
  Charset charset_;
};

}  // namespace clients_test
