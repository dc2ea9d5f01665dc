// The stand-ins a fuzz target runs the door session on: a scripted console
// that checks the cursor at every change of the screen, the scripted
// multiplex service, a scripted FOSSIL driver for a remote caller, and a
// clock that stands still so that no time limit ends an input.
#pragma once

#include <memory>

#include "fuzz/targets/support.h"
#include "platform/console.h"
#include "platform/standins/console_for_tests.h"
#include "platform/standins/standin_clock.h"
#include "platform/standins/standin_console.h"
#include "platform/standins/standin_fossil.h"
#include "platform/standins/standin_multiplex.h"

namespace fuzz {

// Whatever codes a file or the keys hold, the local cursor never leaves the
// output window, and the window never leaves the 80x25 screen.
class WatchedConsole : public platform::ScriptedConsole {
 public:
  void ScreenChanged(const platform::Screen& screen) override {
    FUZZ_CHECK(platform::WindowLeft() >= 1 && platform::WindowRight() <= platform::kScreenColumns);
    FUZZ_CHECK(platform::WindowTop() >= 1 && platform::WindowBottom() <= platform::kScreenRows);
    FUZZ_CHECK(screen.cursorColumn >= platform::WindowLeft() && screen.cursorColumn <= platform::WindowRight());
    FUZZ_CHECK(screen.cursorRow >= platform::WindowTop() && screen.cursorRow <= platform::WindowBottom());
    ScriptedConsole::ScreenChanged(screen);
  }
};

// One set of stand-ins, made afresh for every input so that nothing one
// input left (keys, records of calls) reaches the next.
class StandIns {
 public:
  // Puts new stand-ins in force and resets the console's screen. The old
  // ones go first: a stand-in that goes puts the Linux service back.
  void Renew() {
    fossil_.reset();
    multiplex_.reset();
    clock_.reset();
    auto console = std::make_unique<WatchedConsole>();
    platform::InstallConsoleDevice(console.get());
    console_ = std::move(console);
    multiplex_ = std::make_unique<platform::ScriptedMultiplex>();
    multiplex_->Install();
    fossil_ = std::make_unique<platform::ScriptedFossil>();
    fossil_->Install();
    clock_ = std::make_unique<platform::FakeClock>();
    clock_->Install();
    platform::ResetConsole();
  }

  WatchedConsole& Console() { return *console_; }
  platform::ScriptedMultiplex& Multiplex() { return *multiplex_; }
  platform::ScriptedFossil& Fossil() { return *fossil_; }
  platform::FakeClock& Clock() { return *clock_; }

 private:
  std::unique_ptr<WatchedConsole> console_;
  std::unique_ptr<platform::ScriptedMultiplex> multiplex_;
  std::unique_ptr<platform::ScriptedFossil> fossil_;
  std::unique_ptr<platform::FakeClock> clock_;
};

// The one set of the process, shared by every target.
inline StandIns& SessionStandIns() {
  static StandIns standIns;
  return standIns;
}

}  // namespace fuzz
