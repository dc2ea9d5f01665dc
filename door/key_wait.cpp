// The key wait loop.
#include "door/key_wait.h"

#include <string>

#include "door/clock_text.h"
#include "door/door_session.h"
#include "door/fossil_calls.h"
#include "door/link.h"
#include "door/session_clock.h"
#include "door/status_line.h"
#include "platform/console.h"
#include "platform/multiplex.h"
#include "platform/stop_signals.h"
#include "term/color.h"
#include "term/output.h"

namespace {

constexpr int32_t kInactivityLimit = 180;
constexpr int32_t kInactivityWarning = 120;
constexpr int32_t kIdleShownAfter = 15;
constexpr int32_t kMinuteWarning = 60;
constexpr uint8_t kIdleColumn = 65;

// M:SS of a count of seconds above 0.
std::string MinutesText(int32_t seconds) { return ClockText(false, seconds, ClockLayout::MinutesSeconds); }

// Charges the seconds since the last turn; a clock that steps back charges
// nothing. The readings wrap at 32 bits, and so does their difference: the
// second in which the reading wraps is one second like any other.
void ChargeElapsed(DoorSession& session) {
  const int32_t reading = ClockSeconds();
  int64_t elapsed =
      static_cast<int32_t>(static_cast<uint32_t>(reading) - static_cast<uint32_t>(session.lastClock));
  session.lastClock = reading;
  if (elapsed < 0) elapsed = 0;
  session.timeLeft = static_cast<int32_t>(session.timeLeft - elapsed);
  session.idleSeconds = static_cast<int32_t>(session.idleSeconds + elapsed);
}

// The key of this turn, code 0 when none came. The console's key test is
// made once: it is where an idle turn sleeps until input arrives.
char TakeKey(DoorSession& session) {
  if (platform::KeyPressed()) {
    const char key = session.hooks.localKeyFilter(static_cast<char>(platform::ReadKey()));
    session.idleSeconds = 0;
    return key;
  }
  if (!RemoteKeyWaiting()) {
    ReleaseTimeSlice();
    return 0;
  }
  const char key = session.hooks.remoteKeyFilter(static_cast<char>(FossilReceive(session.comPort - 1)));
  session.idleSeconds = 0;
  return key;
}

// The inactivity counter, its warning and its end.
void CheckInactivity(DoorSession& session, bool& warned) {
  if (session.idleSeconds >= kInactivityLimit) InactivityTimeout();
  if (session.idleSeconds >= kInactivityWarning) {
    if (session.statusRow > 0)
      PutText(kIdleColumn, session.statusRow, MinutesText(session.idleSeconds), session.colorIdleWarning);
    if (!warned) {
      WriteText("\a\a");
      platform::DelayMilliseconds(500);
      WriteText("\a");
      warned = true;
    }
  } else if (session.idleSeconds > kIdleShownAfter) {
    if (session.statusRow > 0)
      PutText(kIdleColumn, session.statusRow, MinutesText(session.idleSeconds), session.colorIdle);
  } else if (session.statusRow > 0) {
    PutText(kIdleColumn, session.statusRow, "0:00", session.colorIdle);
  }
}

// The time left, its one-minute warning and its end.
void CheckTimeLeft(DoorSession& session) {
  if (session.timeLeft <= 0) {
    if (session.statusRow > 0) {
      const int64_t t = -static_cast<int64_t>(session.timeLeft);
      PutTimeLeft(session.statusRow, ClockText(true, t, ClockLayout::MinutesSeconds), session.colorTimeUp);
    }
    TimeLimitExceeded();
  }
  if (session.timeLeft <= kMinuteWarning) {
    if (!session.minuteWarned) {
      WriteText("\a\a");
      const uint8_t attribute = platform::TextAttribute();
      SetColor(12);
      WriteLine("\r\n* You have less then 1 minute left online!", 1);
      SetColor(attribute);
      session.minuteWarned = true;
    }
  } else {
    session.minuteWarned = false;
  }
  if (session.statusRow > 0) PutTimeLeft(session.statusRow, MinutesText(session.timeLeft), session.colorTimeLeft);
}

// The carrier, and a stop signal taken as its loss: the application's
// handler when it set one, otherwise the door session's own end.
void CheckCarrier(DoorSession& session) {
  bool carrier = !platform::StopSignalReceived();
  if (carrier && session.baudRate != 0) carrier = (FossilStatus(session.comPort - 1) & 0x80) != 0;
  if (carrier) return;
  if (session.hooks.carrierLostHandler != nullptr) {
    session.hooks.carrierLostHandler();
  } else {
    LostCarrier();
  }
}

}  // namespace

char WaitKey() {
  CheckReady();
  DoorSession& session = doorSession;
  if (session.status != SessionStatus::Ok) return 0;
  bool warned = false;
  for (;;) {
    ChargeElapsed(session);
    const char key = TakeKey(session);
    CheckInactivity(session, warned);
    CheckTimeLeft(session);
    CheckCarrier(session);
    if (key != 0) return key;
  }
}

bool RemoteKeyWaiting() {
  CheckReady();
  // Before the link is up the port is not initialised: leave it alone.
  if (doorSession.status != SessionStatus::Ok || doorSession.baudRate == 0) return false;
  return (FossilStatus(doorSession.comPort - 1) & 0x0100) != 0;
}

void ReleaseTimeSlice() {
  switch (doorSession.multitasker) {
    case Multitasker::DESQview: platform::MultiplexInt15(0x1000, 0); break;
    case Multitasker::OS2:
    case Multitasker::Windows: platform::MultiplexInt2F(0x1680); break;
    case Multitasker::None: break;
  }
}
