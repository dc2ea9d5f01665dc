// Link start-up and the door session's ends.
#include "door/link.h"

#include "common/local_message.h"
#include "common/stop_program.h"
#include "common/text_helpers.h"
#include "door/clock_text.h"
#include "door/fossil_calls.h"
#include "door/session_clock.h"
#include "door/status_line.h"
#include "platform/console.h"
#include "platform/stop_signals.h"
#include "term/color.h"
#include "term/output.h"

namespace {

// The FOSSIL port of the caller.
int Port() { return doorSession.comPort - 1; }

// The console's foreground colour, blink off, background kept.
void SetLocalForeground(uint8_t color) {
  // The mask 0x70 keeps the background and drops the blink bit: 0x9F with colour 12 gives 0x10 |
  // 0x0C = 0x1C. The colour must lie in 0 to 15.
  platform::SetTextAttribute(static_cast<uint8_t>((platform::TextAttribute() & 0x70) | color));
}

}  // namespace

void StartLink(int32_t comPort, int32_t baudRate, std::string_view name, std::string_view alias,
               int32_t timeLeft, EmulationMode emulation, uint8_t statusRow) {
  DoorSession& session = doorSession;
  // Runs before any field changes, so the hook still sees the record as it was before the link
  // start.
  session.hooks.linkStartHook();
  session.statusRow = statusRow;
  // Keeps the FOSSIL port from going below 0: a local caller's comPort 0 becomes 1, hence port 0.
  session.comPort = comPort < 1 ? 1 : comPort;
  session.baudRate = baudRate;
  session.online = true;
  session.linkStarted = true;
  if (session.baudRate != 0) {
    DrawStatusLine();
    if (session.statusRow > 0) {
      PutText(1, session.statusRow, PadRight(" Initializing Fossil Communications Driver... ", 80),
              session.colorStatus);
    }
    session.localBell = false;
    if (FossilInitialize(Port())) {
      const std::string driver = FossilDriverName(Port());
      if (session.statusRow > 0) PutText(1, session.statusRow, PadRight(" Driver: " + driver, 80), session.colorStatus);
    } else {
      // Start-up carries on without a driver and linkStarted stays true; only status tells the
      // caller of the failure.
      session.status = SessionStatus::NoFossilDriver;
    }
    platform::PresentScreen();
    platform::DelayMilliseconds(1000);
  }
  session.callerName = name;
  session.callerAlias = alias;
  session.emulation = emulation;
  // Anything above 60000 seconds becomes 59999, or 999:59 in minutes and seconds. Zero and
  // negative values pass through, and the key wait then ends the session on its first turn.
  session.timeLeft = timeLeft > 60000 ? 59999 : timeLeft;
  // Read after the driver pause, so that the key wait does not charge that second to the caller.
  session.lastClock = ClockSeconds();
  session.idleSeconds = 0;
  DrawStatusLine();
}

void StartLinkFromDropFile(uint8_t statusRow) {
  const DoorSession& session = doorSession;
  // Copies the texts out first, because StartLink assigns to these same fields from the views it
  // is given.
  const std::string name = session.callerName.Text();
  const std::string alias = session.callerAlias.Text();
  StartLink(session.comPort, session.baudRate, name, alias, session.timeLeft, session.emulation, statusRow);
}

void EndDoorSession() {
  DoorSession& session = doorSession;
  // Skipped for a local caller, who has no port in use, and after LostCarrier, where waiting for
  // queued output to drain could go on without end.
  if (session.baudRate != 0 && session.online) {
    FossilFlushOutput(Port());
    platform::DelayMilliseconds(500);
    FossilDeinitialize(Port());
  }
  if (session.statusRow > 0) PutText(1, session.statusRow, std::string(80, ' '), 7);
  SetLocalForeground(7);
  session.hooks.shutdownHook();
  // exitCode is read after shutdownHook returns, so the hook can still change it.
  StopProgram(session.exitCode);
}

void LostCarrier() {
  // Cleared first, so that EndDoorSession leaves the port alone; this holds for a stop signal too.
  doorSession.online = false;
  SetLocalForeground(12);
  // A stop signal comes here as a lost carrier; the sysop is told which it
  // was. Either notice is for the sysop alone.
  const int signal = platform::StopSignalNumber();
  if (platform::StopSignalReceived()) {
    doorSession.ended = SessionEnd::StopSignal;
    WriteLocalMessage("* Stopped by " + platform::StopSignalName(signal) + ".", MessageStart::AfterLineEnd);
  } else {
    doorSession.ended = SessionEnd::LostCarrier;
    WriteLocalMessage("* Lost Carrier!", MessageStart::AfterLineEnd);
  }
  EndDoorSession();
}

void InactivityTimeout() {
  // Recorded before EndDoorSession, which does not return. online stays true here, so the notice
  // is flushed to a remote caller before the port is released.
  doorSession.ended = SessionEnd::Inactivity;
  SetColor(12);
  WriteLine("\r\n* Keyboard inactivity timeout!", 1);
  EndDoorSession();
}

void TimeLimitExceeded() {
  doorSession.ended = SessionEnd::TimeLimit;
  SetColor(12);
  WriteLine(TimeText(), 1);
  WriteLine("\r\n* Daily time limit has been exceeded!", 1);
  EndDoorSession();
}

std::string TimeText() {
  // Widened to 64 bits so that negating the lowest 32-bit value cannot overflow. A timeLeft of -75
  // passes the sign separately with 75, giving -00:01:15.
  const int64_t left = doorSession.timeLeft;
  return ClockText(left < 0, left < 0 ? -left : left, ClockLayout::HoursMinutesSeconds);
}
