// ANSI and AVATAR codes on the local console.
#include "term/local_codes.h"

#include <string>

#include "common/text_helpers.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "term/output.h"

namespace {

constexpr char kEscape = 27;

// ANSI colour number (0-7) to PC colour.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The final letters that end an ANSI sequence on the local side.
constexpr char kFinalLetters[] = "ABCDHJKfmsu";

// A table by character code, so that each parameter character costs one look.
struct FinalLetterTable {
  bool final[256] = {};
  constexpr FinalLetterTable() {
    for (const char* c = kFinalLetters; *c != 0; ++c) final[static_cast<uint8_t>(*c)] = true;
  }
};

constexpr FinalLetterTable kFinalLetterTable;

bool IsFinalLetter(char c) { return kFinalLetterTable.final[static_cast<uint8_t>(c)]; }

// One select-graphic-rendition code; the colour codes of a display file go
// through here, so it is kept where the compiler can fold it into them.
inline void SgrCode(uint8_t code, uint8_t& foreground, uint8_t& background) {
  DoorSession& s = doorSession;
  switch (code) {
    case 0: foreground = 7; background = 0; s.boldOn = false; s.blinkOn = false; break;
    case 1: s.boldOn = true; break;
    case 4: foreground = 4; break;
    case 5: s.blinkOn = true; break;
    case 7: foreground = 0; background = 7; s.boldOn = false; s.blinkOn = false; break;
    case 8: foreground = 0; background = 0; s.boldOn = false; s.blinkOn = false; break;
    default:
      if (code >= 30 && code <= 37) foreground = kAnsiToPc[code - 30];
      if (code >= 40 && code <= 47) background = kAnsiToPc[code - 40];
      break;
  }
}

// A count for the cursor moves: n, or 1 when n is 0; modulo 256.
uint8_t MoveCount(int32_t n) { return static_cast<uint8_t>(n == 0 ? 1 : n); }

// A cursor position part: 0 counts as 1; modulo 256.
int PositionPart(std::string_view part) {
  const int32_t n = TextNumber(part);
  return static_cast<uint8_t>(n == 0 ? 1 : n);
}

void AnsiPosition(std::string_view parameters) {
  const size_t semicolon = parameters.find(';');
  const std::string_view rowPart = parameters.substr(0, semicolon);
  const std::string_view columnPart =
      semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
  platform::SetCursor(PositionPart(columnPart), PositionPart(rowPart));
}

// The number of one colour part, parameters[start] up to the next ';' or
// the end; end receives where the part stops. Plain digits, the usual case,
// are read here; anything else is read as any number is.
int32_t ColorPart(std::string_view parameters, size_t start, size_t& end) {
  const size_t n = parameters.size();
  int32_t value = 0;
  size_t k = start;
  while (k < n && k - start < 9 && parameters[k] >= '0' && parameters[k] <= '9') {
    value = value * 10 + (parameters[k] - '0');
    ++k;
  }
  if (k == n || parameters[k] == ';') {
    end = k;
    return value;
  }
  end = parameters.find(';', start);
  if (end == std::string_view::npos) end = n;
  return TextNumber(parameters.substr(start, end - start));
}

void AnsiColors(std::string_view parameters) {
  DoorSession& s = doorSession;
  uint8_t attribute = platform::TextAttribute();
  if (s.blinkOn) attribute = static_cast<uint8_t>(attribute - 128);
  if (s.boldOn) attribute = static_cast<uint8_t>(attribute - 8);
  uint8_t foreground = attribute % 16;
  uint8_t background = attribute / 16;
  size_t start = 0;
  for (;;) {
    size_t end = 0;
    SgrCode(static_cast<uint8_t>(ColorPart(parameters, start, end)), foreground, background);
    if (end >= parameters.size()) break;
    start = end + 1;
  }
  const int value = background * 16 + foreground + (s.boldOn ? 8 : 0) + (s.blinkOn ? 128 : 0);
  platform::SetTextAttribute(static_cast<uint8_t>(value));
}

// Acts on one complete ANSI sequence.
void AnsiAction(char final, std::string_view parameters) {
  DoorSession& s = doorSession;
  switch (final) {
    case 'A': MoveCursor(MoveCount(TextNumber(parameters)), 'U'); break;
    case 'B': MoveCursor(MoveCount(TextNumber(parameters)), 'D'); break;
    case 'C': MoveCursor(MoveCount(TextNumber(parameters)), 'R'); break;
    case 'D': MoveCursor(MoveCount(TextNumber(parameters)), 'L'); break;
    case 'H':
    case 'f': AnsiPosition(parameters); break;
    case 'J': platform::ClearWindow(); break;
    case 'K': platform::ClearToEndOfLine(); break;
    case 'm': AnsiColors(parameters); break;
    case 's':
      s.savedColumn = static_cast<uint8_t>(platform::CursorColumn());
      s.savedRow = static_cast<uint8_t>(platform::CursorRow());
      break;
    case 'u': platform::SetCursor(s.savedColumn, s.savedRow); break;
    default: break;
  }
}

// The local side of an ANSI text. A sequence that the text ends before its
// final letter is a code in progress: it is not shown.
void ShowAnsiLocally(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] == kEscape && i + 1 < n && p[i + 1] == '[') {
      size_t j = i + 2;
      while (j < n && !IsFinalLetter(p[j])) ++j;
      if (j >= n) return;
      AnsiAction(p[j], text.substr(i + 2, j - i - 2));
      i = j + 1;
      continue;
    }
    // An ESC that starts no sequence is drawn as a character; the text up
    // to the next ESC goes out in one piece.
    if (p[i] == kEscape) {
      platform::ConsoleWriteText(text.substr(i, 1));
      ++i;
      continue;
    }
    i += platform::ConsoleWriteTextUntil(text.substr(i), kEscape);
  }
}

// The local side of an AVATAR text. A code whose operands lie beyond the
// end of the text is not shown.
void ShowAvatarLocally(std::string_view text) {
  DoorSession& s = doorSession;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == 12) {
      platform::SetTextAttribute(3);
      platform::ClearWindow();
      ++i;
    } else if (c == 22) {
      if (i + 1 >= n) return;
      const uint8_t command = static_cast<uint8_t>(text[i + 1]);
      i += 2;
      switch (command) {
        case 1:
          if (i >= n) return;
          platform::SetTextAttribute(static_cast<uint8_t>(text[i]));
          ++i;
          break;
        case 2:
          s.blinkOn = true;
          if (platform::TextAttribute() < 128) platform::SetTextAttribute(static_cast<uint8_t>(platform::TextAttribute() + 128));
          break;
        case 3: MoveCursor(1, 'U'); break;
        case 4: MoveCursor(1, 'D'); break;
        case 5: MoveCursor(1, 'L'); break;
        case 6: MoveCursor(1, 'R'); break;
        case 7: platform::ClearToEndOfLine(); break;
        case 8:
          if (i + 1 >= n) return;
          platform::SetCursor(static_cast<uint8_t>(text[i + 1]), static_cast<uint8_t>(text[i]));
          i += 2;
          break;
        default:
          platform::ConsoleWrite(22);
          platform::ConsoleWrite(command);
          break;
      }
    } else if (c == 25) {
      if (i + 2 >= n) return;
      const uint8_t character = static_cast<uint8_t>(text[i + 1]);
      const uint8_t count = static_cast<uint8_t>(text[i + 2]);
      for (int k = 0; k < count; ++k) platform::ConsoleWrite(character);
      i += 3;
    } else {
      platform::ConsoleWrite(c);
      ++i;
    }
  }
}

// The emulation test of both writers: true when the text may go out.
bool WriterMayRun(EmulationMode wanted) {
  CheckReady();
  DoorSession& s = doorSession;
  if (s.status != SessionStatus::Ok) return false;
  if (s.emulation == wanted) return true;
  const uint8_t value = static_cast<uint8_t>(s.emulation);
  if (value <= 2) s.status = SessionStatus::WrongEmulation;
  return false;
}

// The whole text to the caller, then the local line ends.
void FinishPiece(std::string_view text, int16_t lineEnds) {
  WriteToCaller(text, lineEnds);
  if (doorSession.localOutput) {
    for (int i = 0; i < lineEnds; ++i) platform::ConsoleNewLine();
  }
}

}  // namespace

void ApplySgrCode(uint8_t code, uint8_t& foreground, uint8_t& background) {
  SgrCode(code, foreground, background);
}

void MoveCursor(uint8_t count, char direction) {
  int16_t column = static_cast<int16_t>(platform::CursorColumn());
  int16_t row = static_cast<int16_t>(platform::CursorRow());
  switch (direction) {
    case 'D': case 'd': row = static_cast<int16_t>(row + count); break;
    case 'U': case 'u': row = static_cast<int16_t>(row - count); break;
    case 'R': case 'r': column = static_cast<int16_t>(column + count); break;
    case 'L': case 'l': column = static_cast<int16_t>(column - count); break;
    default: doorSession.status = SessionStatus::BadDirection; break;
  }
  if (column < 1) column = 1;
  if (column > 80) column = 80;
  if (row < 1) row = 1;
  if (row > 25) row = 25;
  platform::SetCursor(column, row);
}

void WriteAnsi(std::string_view text, int16_t lineEnds) {
  if (!WriterMayRun(EmulationMode::Ansi)) return;
  if (doorSession.localOutput) ShowAnsiLocally(text);
  FinishPiece(text, lineEnds);
}

void WriteAvatar(std::string_view text, int16_t lineEnds) {
  if (!WriterMayRun(EmulationMode::Avatar)) return;
  if (doorSession.localOutput) ShowAvatarLocally(text);
  FinishPiece(text, lineEnds);
}
