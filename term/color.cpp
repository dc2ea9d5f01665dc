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
void NoteColor(DoorSession& s, uint8_t attribute, uint8_t foreground, uint8_t background) {
  s.currentForeground = static_cast<uint8_t>(foreground + (s.blinkOn ? 128 : 0));
  s.currentBackground = background;
  platform::SetTextAttribute(attribute);
}

void SetAnsiColor(DoorSession& s, uint8_t attribute) {
  std::string sequence = "\x1b[";
  if (s.blinkOn) sequence += "0;";
  s.blinkOn = (attribute & 0x80) != 0;
  const uint8_t color = attribute & 0x7F;
  const uint8_t foreground = color % 16;
  const uint8_t background = color / 16;
  if (foreground != s.currentForeground) sequence += kForegroundCodes[foreground];
  sequence += kBackgroundCodes[background];
  if (s.blinkOn) sequence += ";5";
  sequence += "m";
  WriteToCaller(sequence, 0);
  NoteColor(s, attribute, foreground, background);
}

void SetAvatarColor(DoorSession& s, uint8_t attribute) {
  s.blinkOn = (attribute & 0x80) != 0;
  const uint8_t color = attribute & 0x7F;
  const char code[3] = {22, 1, static_cast<char>(color)};
  WriteToCaller(std::string_view(code, 3), 0);
  if (s.blinkOn) WriteToCaller(std::string_view("\x16\x02", 2), 0);
  NoteColor(s, attribute, color % 16, color / 16);
}

}  // namespace

void SetColor(uint8_t attribute) {
  CheckReady();
  DoorSession& s = doorSession;
  if (s.status != SessionStatus::Ok) return;
  switch (s.emulation) {
    case EmulationMode::Plain:
      if (!s.plainColorLock) platform::SetTextAttribute(attribute);
      s.status = SessionStatus::WrongEmulation;
      break;
    case EmulationMode::Ansi: SetAnsiColor(s, attribute); break;
    case EmulationMode::Avatar: SetAvatarColor(s, attribute); break;
  }
}

void SetForeground(uint8_t color) {
  SetColor(static_cast<uint8_t>((doorSession.currentBackground * 16 + color) % 256));
}

void SetBackground(uint8_t color) {
  SetColor(static_cast<uint8_t>((color * 16 + doorSession.currentForeground) % 256));
}
