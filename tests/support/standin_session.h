// A door session brought up inside the test's own process on the stand-ins
// of the platform: a scripted console (the sysop's keyboard and the local
// screen), a scripted FOSSIL driver (the remote caller's link), a clock
// that stands still, a multiplex service with the Linux answers and a
// system log that records its lines. A body that stops the program runs in
// a child process instead, which reports the screen and the caller's bytes
// as they stood when the console was closed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/door_session.h"
#include "platform/standins/standin_clock.h"
#include "platform/standins/standin_console.h"
#include "platform/standins/standin_fossil.h"
#include "platform/standins/standin_multiplex.h"
#include "platform/standins/standin_system_log.h"

namespace doortest {

// The scripted console, which can also write the screen and the caller's
// bytes to a descriptor when the program closes the console at its end.
class RecordingConsole : public platform::ScriptedConsole {
 public:
  void Close(const platform::Screen& screen) override;
  int reportFd = -1;
  const std::string* sent = nullptr;
};

// Who the session's caller is.
enum class CallerKind { Local, Remote };

// Installs the stand-ins, runs InitDoorSession and starts the link on
// COM1 (19200 baud for a remote caller, 0 for a local one) for the caller
// A CALLER with an hour left, the status line on row 25.
class StandInSession {
 public:
  explicit StandInSession(CallerKind caller = CallerKind::Remote,
                          EmulationMode emulation = EmulationMode::Ansi);
  ~StandInSession();
  StandInSession(const StandInSession&) = delete;
  StandInSession& operator=(const StandInSession&) = delete;

  // Keys of the caller: on the link for a remote caller, on the local
  // keyboard for a local one.
  void Type(std::string_view keys);
  // The bytes sent to the caller since the last call (since the link
  // started, at first).
  std::string TakeSent();

  RecordingConsole console;
  platform::ScriptedFossil fossil;
  platform::FakeClock clock;
  platform::ScriptedMultiplex multiplex;
  // Keeps the door's system log lines, so that no test writes to the host's.
  platform::RecordingSystemLog systemLog;

 private:
  CallerKind caller_;
  size_t taken_ = 0;
};

// How a body run in a child process ended.
struct ChildEnd {
  int exitCode = -2;           // 0-255, or -1 for a signal, -2 killed at the bound
  bool consoleClosed = false;  // the program's end closed the console
  std::string sent;            // every byte sent to the caller
  std::array<platform::ScreenCell, platform::kScreenColumns * platform::kScreenRows> cells{};

  // A row of the screen (1 to 25) without its trailing blanks.
  std::string Row(int row) const;
  // The row (from 1) that holds the text, 0 when none does.
  int RowOf(std::string_view text) const;
  uint8_t Attribute(int column, int row) const;
};

// Forks; the child brings up a StandInSession and runs the body, which is
// expected to stop the program. A body that returns ends the child with
// code 99. The child is killed when it has not ended within the bound.
ChildEnd RunInChild(CallerKind caller, EmulationMode emulation,
                    const std::function<void(StandInSession&)>& body, int boundMs = 20000);

}  // namespace doortest
