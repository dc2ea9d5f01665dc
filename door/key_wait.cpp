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
void ChargeElapsed(DoorSession& s) {
  const int32_t reading = ClockSeconds();
  int64_t elapsed =
      static_cast<int32_t>(static_cast<uint32_t>(reading) - static_cast<uint32_t>(s.lastClock));
  s.lastClock = reading;
  if (elapsed < 0) elapsed = 0;
  s.timeLeft = static_cast<int32_t>(s.timeLeft - elapsed);
  s.idleSeconds = static_cast<int32_t>(s.idleSeconds + elapsed);
}

// The key of this turn, code 0 when none came. The console's key test is
// made once: it is where an idle turn sleeps until input arrives.
char TakeKey(DoorSession& s) {
  if (platform::KeyPressed()) {
    const char key = s.hooks.localKeyFilter(static_cast<char>(platform::ReadKey()));
    s.idleSeconds = 0;
    return key;
  }
  if (!RemoteKeyWaiting()) {
    ReleaseTimeSlice();
    return 0;
  }
  const char key = s.hooks.remoteKeyFilter(static_cast<char>(FossilReceive(s.comPort - 1)));
  s.idleSeconds = 0;
  return key;
}

// The inactivity counter, its warning and its end.
void CheckInactivity(DoorSession& s, bool& warned) {
  if (s.idleSeconds >= kInactivityLimit) InactivityTimeout();
  if (s.idleSeconds >= kInactivityWarning) {
    if (s.statusRow > 0) PutText(kIdleColumn, s.statusRow, MinutesText(s.idleSeconds), s.colorIdleWarning);
    if (!warned) {
      WriteText("\a\a");
      platform::DelayMilliseconds(500);
      WriteText("\a");
      warned = true;
    }
  } else if (s.idleSeconds > kIdleShownAfter) {
    if (s.statusRow > 0) PutText(kIdleColumn, s.statusRow, MinutesText(s.idleSeconds), s.colorIdle);
  } else if (s.statusRow > 0) {
    PutText(kIdleColumn, s.statusRow, "0:00", s.colorIdle);
  }
}

// The time left, its one-minute warning and its end.
void CheckTimeLeft(DoorSession& s) {
  if (s.timeLeft <= 0) {
    if (s.statusRow > 0) {
      const int64_t t = -static_cast<int64_t>(s.timeLeft);
      PutTimeLeft(s.statusRow, ClockText(true, t, ClockLayout::MinutesSeconds), s.colorTimeUp);
    }
    TimeLimitExceeded();
  }
  if (s.timeLeft <= kMinuteWarning) {
    if (!s.minuteWarned) {
      WriteText("\a\a");
      const uint8_t attribute = platform::TextAttribute();
      SetColor(12);
      WriteLine("\r\n* You have less then 1 minute left online!", 1);
      SetColor(attribute);
      s.minuteWarned = true;
    }
  } else {
    s.minuteWarned = false;
  }
  if (s.statusRow > 0) PutTimeLeft(s.statusRow, MinutesText(s.timeLeft), s.colorTimeLeft);
}

// The carrier, and a stop signal taken as its loss: the application's
// handler when it set one, otherwise the door session's own end.
void CheckCarrier(DoorSession& s) {
  bool carrier = !platform::StopSignalReceived();
  if (carrier && s.baudRate != 0) carrier = (FossilStatus(s.comPort - 1) & 0x80) != 0;
  if (carrier) return;
  if (s.hooks.carrierLostHandler != nullptr) {
    s.hooks.carrierLostHandler();
  } else {
    LostCarrier();
  }
}

}  // namespace

char WaitKey() {
  CheckReady();
  DoorSession& s = doorSession;
  if (s.status != SessionStatus::Ok) return 0;
  bool warned = false;
  for (;;) {
    ChargeElapsed(s);
    const char key = TakeKey(s);
    CheckInactivity(s, warned);
    CheckTimeLeft(s);
    CheckCarrier(s);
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
