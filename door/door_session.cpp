// Start-up of the door session record and the readiness gate.
#include "door/door_session.h"

#include "door/status_line.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/multiplex.h"

// Holds the process-wide session record and brings it to a known starting state. InitDoorSession
// replaces the whole record, then fills in what it detects about the host, the status colours and
// the default hooks. CheckReady works from that record later, turning linkStarted into a status
// for the caller to test. The hooks are null until InitDoorSession has run, and StartLink calls
// one unconditionally, so initialisation must come first.
DoorSession doorSession;

namespace {

char PassKey(char key) { return key; }
void DoNothing() {}

// Every character from the blank (32) to the tilde (126), each once.
std::string PrintableCharacters() {
  std::string text;
  // Gives 126 - 32 + 1 = 95 characters, well within the 255 that validChars holds.
  for (int c = 32; c <= 126; ++c) text.push_back(static_cast<char>(c));
  return text;
}

// The first multitasker that answers: OS/2 by the version, then DESQview,
// then Windows in enhanced mode.
Multitasker DetectMultitasker() {
  // OS/2 reports major version 10 or above to DOS programs, while plain DOS stays below that.
  if (platform::GetDosVersion().major >= 10) return Multitasker::OS2;
  if (platform::MultiplexDesqviewCheck() != 0xFF) {
    // Declare the DESQview API level the door needs (2.00).
    platform::MultiplexInt15(0xDE0B, 0x0200);
    return Multitasker::DESQview;
  }
  const uint8_t windows = platform::MultiplexInt2F(0x1600);
  // 0x00 and 0x80 mean that enhanced mode is not running, and 0x01 and 0xFF denote Windows/386
  // 2.x; a major version such as 0x04 passes.
  if (windows != 0x00 && windows != 0x80 && windows != 0x01 && windows != 0xFF) {
    return Multitasker::Windows;
  }
  return Multitasker::None;
}

// Local console lines of the credits, shown while the right Shift key is held.
void ShowCredits() {
  platform::ConsoleNewLine();
  platform::ConsoleWriteText("This program uses software from Quendra Systems...");
  platform::ConsoleNewLine();
  platform::ConsoleNewLine();
  platform::ConsoleWriteText("Driver: ");
  platform::ConsoleWriteText("Quendra Fossil Driver Unit");
  platform::ConsoleWriteText(" v");
  platform::ConsoleWriteText("1.00");
  platform::ConsoleNewLine();
  platform::ConsoleWriteText("Author: ");
  platform::ConsoleWriteText(kDoorKitAuthor);
  platform::ConsoleNewLine();
  platform::DelayMilliseconds(2500);
  platform::ConsoleNewLine();
}

void SetStatusColors(DoorSession& session, bool monochrome) {
  if (monochrome) {
    session.colorStatus = session.colorLabels = session.colorTimeLeft = session.colorTimeUp = session.colorIdle =
        session.colorIdleWarning = session.colorName = session.colorAlias = session.colorBaud =
            session.colorMultitasker = session.colorEmulation = 112;
    return;
  }
  session.colorStatus = 27;
  session.colorLabels = 25;
  session.colorTimeLeft = 27;
  session.colorTimeUp = 28;
  session.colorIdle = 27;
  // 154 is 128 + 16 + 10: blink, blue background, light green text.
  session.colorIdleWarning = 154;
  session.colorName = 30;
  session.colorAlias = 31;
  session.colorBaud = 25;
  session.colorMultitasker = 25;
  session.colorEmulation = 25;
}

}  // namespace

std::string PassDisplayLine(std::string_view line) { return std::string(line); }

SessionHooks DefaultSessionHooks() {
  SessionHooks hooks;
  hooks.localKeyFilter = PassKey;
  hooks.remoteKeyFilter = PassKey;
  hooks.carrierLostHandler = nullptr;
  // Empty functions rather than null, because StartLink and EndDoorSession call these hooks
  // without a test.
  hooks.linkStartHook = DoNothing;
  hooks.shutdownHook = DoNothing;
  hooks.displayLineFilter = PassDisplayLine;
  return hooks;
}

void InitDoorSession() {
  platform::SetTextAttribute(7);
  // Must precede every assignment below, since it wipes all fields, including hooks installed
  // earlier.
  doorSession = DoorSession();
  doorSession.validChars = PrintableCharacters();
  doorSession.multitasker = DetectMultitasker();
  doorSession.shareLoaded = platform::MultiplexInt2F(0x1000) == 0xFF;
  // Bit 0 is the right Shift key; holding it delays start-up by 2.5 seconds.
  if (platform::ExtendedShiftState() & 0x01) ShowCredits();
  doorSession.monochrome = platform::VideoMode() == platform::kVideoModeMonoText;
  SetStatusColors(doorSession, doorSession.monochrome);
  doorSession.hooks = DefaultSessionHooks();
}

void CheckReady() {
  if (!doorSession.linkStarted) {
    doorSession.status = SessionStatus::NotStarted;
    return;
  }
  if (doorSession.statusRow != doorSession.statusRowShown) DrawStatusLine();
  // Overwrites whatever status held before, so an earlier result has to be read before the next
  // gated call.
  doorSession.status = SessionStatus::Ok;
}
