// Colour changes. ANSI: ESC [ with an optional reset when blinking was on,
// the foreground only when it changed, the background always, ";5" for
// blinking. AVATAR/0: Ctrl-V 1 attribute, then Ctrl-V 2 for blinking.
#include "term/color.h"

#include <string>

#include "door/door_session.h"
#include "platform/console.h"
#include "term/output.h"

namespace {

// PC colour to the ANSI text appended for a foreground.
constexpr const char* kForegroundCodes[16] = {
    "0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;",
    "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;",
};

// PC colour to the ANSI background code.
constexpr const char* kBackgroundCodes[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

// Keeps what the caller's terminal now shows.
void NoteColor(DoorSession& session, uint8_t attribute, uint8_t foreground, uint8_t background) {
  session.currentForeground = static_cast<uint8_t>(foreground + (session.blinkOn ? 128 : 0));
  session.currentBackground = background;
  platform::SetTextAttribute(attribute);
}

void SetAnsiColor(DoorSession& session, uint8_t attribute) {
  std::string sequence = "\x1b[";
  if (session.blinkOn) sequence += "0;";
  session.blinkOn = (attribute & 0x80) != 0;
  const uint8_t color = attribute & 0x7F;
  const uint8_t foreground = color % 16;
  const uint8_t background = color / 16;
  if (foreground != session.currentForeground) sequence += kForegroundCodes[foreground];
  sequence += kBackgroundCodes[background];
  if (session.blinkOn) sequence += ";5";
  sequence += "m";
  WriteToCaller(sequence, 0);
  NoteColor(session, attribute, foreground, background);
}

void SetAvatarColor(DoorSession& session, uint8_t attribute) {
  session.blinkOn = (attribute & 0x80) != 0;
  const uint8_t color = attribute & 0x7F;
  const char code[3] = {22, 1, static_cast<char>(color)};
  WriteToCaller(std::string_view(code, 3), 0);
  if (session.blinkOn) WriteToCaller(std::string_view("\x16\x02", 2), 0);
  NoteColor(session, attribute, color % 16, color / 16);
}

}  // namespace

void SetColor(uint8_t attribute) {
  CheckReady();
  DoorSession& session = doorSession;
  if (session.status != SessionStatus::Ok) return;
  switch (session.emulation) {
    case EmulationMode::Plain:
      if (!session.plainColorLock) platform::SetTextAttribute(attribute);
      session.status = SessionStatus::WrongEmulation;
      break;
    case EmulationMode::Ansi: SetAnsiColor(session, attribute); break;
    case EmulationMode::Avatar: SetAvatarColor(session, attribute); break;
  }
}

void SetForeground(uint8_t color) {
  SetColor(static_cast<uint8_t>((doorSession.currentBackground * 16 + color) % 256));
}

void SetBackground(uint8_t color) {
  SetColor(static_cast<uint8_t>((color * 16 + doorSession.currentForeground) % 256));
}
