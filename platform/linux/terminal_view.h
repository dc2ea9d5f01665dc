// The console device of the Linux program: the sysop's terminal. Before the
// screen view starts, console text reaches the terminal as plain lines; from
// then on the terminal, in raw mode, shows the in-memory screen itself (only
// cells that changed since the last drawing are sent), and its keys are
// decoded into PC key bytes. A resize redraws the view, a stop gives the
// terminal back until the process continues. Without a terminal the view is
// headless: plain text goes to standard error unless that is the caller's
// link.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/linux/cp437.h"
#include "platform/linux/key_decoder.h"
#include "platform/linux/terminal_drawing.h"
#include "platform/linux/terminal_layout.h"
#include "platform/linux/system_console.h"

namespace platform {

// The sysop's terminal as a ConsoleDevice.
class TerminalView : public ConsoleDevice {
 public:
  // A view of the terminal open on terminalFd, which the view takes over and
  // closes; -1, or a descriptor that is no terminal, makes a headless view.
  explicit TerminalView(int terminalFd);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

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
  void ReleasePlainText() override;
  bool Headless() const override { return fd_ < 0; }

  // Gives the terminal back at process exit when the console was not closed.
  static void CloseActiveView();

 private:
  // The idle wait's question: decoded keys not yet read.
  static bool HasBufferedKey(void* view);
  // Acts on the resize, stop and continue signals noted since the last look.
  void TakeSignals(const Screen& screen);
  // A stop: gives the terminal back, stops the process, takes it again.
  void Suspend(const Screen& screen);
  // A continue: takes the terminal again when the process is in its
  // foreground, and draws the whole screen.
  void Resume(const Screen& screen);
  // Makes room for the view, saves its corner and plans a whole drawing.
  void LayOut(ViewPlacement placement);
  // Draws what changed and sends it.
  void Draw(const Screen& screen);
  // Puts the cursor on the line below the last row in use, in plain colours.
  void LeaveScreen();
  // Takes every byte the terminal has and decodes it.
  void ReadTerminal();
  // Writes the plain text gathered so far where it belongs.
  void FlushPlainText();
  // Writes bytes; a stall makes the next drawing complete, a loss headless.
  void WriteToTerminal(const std::string& bytes);
  // Saves the terminal's modes and sets keys one by one, unechoed.
  void EnterRawMode();
  // Sets the raw modes again over whatever the terminal has now.
  void ApplyRawMode();
  // Puts the saved modes back when raw mode is in force.
  void RestoreTerminal();
  // Lets go of the descriptor: the view is headless from then on.
  void ReleaseTerminal();
  // The terminal went away (hang-up, EIO).
  void TerminalGone();

  int fd_ = -1;                 // the terminal; -1 when headless
  int inputSlot_ = -1;          // its slot in the idle wait
  int wakeSlot_ = -1;           // the signals' slot in the idle wait
  bool viewing_ = false;        // raw mode, the screen drawn
  bool suspended_ = false;      // given back by a stop, not yet taken again
  bool closed_ = false;
  bool stderrIsLink_ = false;   // standard error is the caller's link
  termios saved_{};             // the terminal's modes before the view
  KeyDecoder decoder_;
  long long lastInputMs_ = 0;   // when the last key byte arrived
  PlainLineFilter plainFilter_;
  std::string plainOut_;        // plain text not yet written
  // Start-up lines wait until the caller's link is known: it may be this
  // very terminal, and nothing of the local console may reach the caller.
  bool holdPlain_ = true;
  long long lastDrawMs_ = 0;
  TerminalLayout layout_;       // the terminal's size, the part shown
  TerminalPicture picture_;     // what the terminal shows
  std::string draw_;            // the bytes of one drawing
};

}  // namespace platform
