// The prompt helpers.
#include "app/prompts.h"

#include "common/text_helpers.h"
#include "door/door_session.h"
#include "door/key_wait.h"
#include "term/color.h"
#include "term/line_input.h"
#include "term/output.h"

// Loops until a key fits the set, so callers need no check of their own except for the 0 returned
// without a link.
char ReadKeyFromSet(std::string_view keySet, bool echo) {
  for (;;) {
    char key = WaitKey();
    // Before the link is up no key ever comes.
    if (key == 0 && doorSession.status != SessionStatus::Ok) return 0;
    // Folding comes before the set test, so a typed q matches "ABCDQ"; a set holding lower-case
    // letters would never match them.
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    if (!CharInSet(key, keySet)) continue;
    if (echo) WriteLine(std::string(1, key), 1);
    return key;
  }
}

bool AskYesNo(std::string_view question) {
  SetForeground(9);
  WriteText(question);
  SetForeground(11);
  const char key = ReadKeyFromSet("\rYN", false);
  // Only N declines: Enter, Y and the 0 of a missing link all count as yes.
  if (key == 'N') {
    WriteLine("No", 1);
    return false;
  }
  WriteLine("Yes", 1);
  return true;
}

std::string ReadField(uint8_t width) {
  SetForeground(15);
  SetBackground(1);
  for (int i = 0; i < width; ++i) WriteText(" ");
  EraseChars(width);
  std::string text = InputLine(width, true);
  WriteLine("", 1);
  SetBackground(0);
  return text;
}

int16_t FieldNumber(std::string_view text) {
  // Keeps the low 16 bits and reads them as signed: 65535 becomes -1.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TextNumber(text)) & 0xFFFF));
}
