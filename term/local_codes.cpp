// ANSI and AVATAR codes on the local console.
#include "term/local_codes.h"

#include <string>
#include <string_view>

#include "common/text_helpers.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "platform/screen_codes.h"
#include "term/output.h"

namespace {

// ANSI colour number (0-7) to PC colour.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The working colours and flags of the colour handling.
struct SgrState {
  uint8_t foreground = 0;
  uint8_t background = 0;
  bool bold = false;
  bool blink = false;
};

// One select-graphic-rendition code: the one rule, used by ApplySgrCode
// and by the table of the colour codes below.
constexpr SgrState SgrRule(SgrState w, uint8_t code) {
  switch (code) {
    case 0: return SgrState{7, 0, false, false};
    case 1: w.bold = true; break;
    case 4: w.foreground = 4; break;
    case 5: w.blink = true; break;
    case 7: return SgrState{0, 7, false, false};
    case 8: return SgrState{0, 0, false, false};
    default:
      if (code >= 30 && code <= 37) w.foreground = kAnsiToPc[code - 30];
      if (code >= 40 && code <= 47) w.background = kAnsiToPc[code - 40];
      break;
  }
  return w;
}

// The colour codes of a display file work on one word: foreground in bits
// 0-3, background in bits 4-7, bold in bit 8, blink in bit 9. Every code
// either keeps a field or sets it to a value of its own, so each is a mask
// of the bits it keeps and the bits it sets, worked out from the rule by
// trying it on a word of all zeros and one of all ones.
constexpr uint16_t kBoldBit = 0x0100;
constexpr uint16_t kBlinkBit = 0x0200;
constexpr uint16_t kSgrBits = 0x03FF;

constexpr uint16_t PackSgr(SgrState w) {
  return static_cast<uint16_t>((w.foreground & 15) | (w.background & 15) << 4 | (w.bold ? kBoldBit : 0) |
                               (w.blink ? kBlinkBit : 0));
}

struct SgrMasks {
  uint16_t keep[256] = {};
  uint16_t set[256] = {};
  constexpr SgrMasks() {
    const SgrState zeros{0, 0, false, false};
    const SgrState ones{15, 15, true, true};
    for (int code = 0; code < 256; ++code) {
      const uint16_t fromZeros = PackSgr(SgrRule(zeros, static_cast<uint8_t>(code)));
      const uint16_t fromOnes = PackSgr(SgrRule(ones, static_cast<uint8_t>(code)));
      // A bit that follows its input is kept; one that does not is set
      // (to the same value from both words, or the rule is no mask).
      const uint16_t changed = static_cast<uint16_t>(fromZeros | (fromOnes ^ kSgrBits));
      keep[code] = static_cast<uint16_t>(~changed & kSgrBits);
      set[code] = static_cast<uint16_t>(fromZeros & changed);
    }
  }
};

constexpr SgrMasks kSgrMasks;

// Each code's masks give the rule's result on every word.
constexpr bool MasksFollowRule() {
  for (int code = 0; code < 256; ++code) {
    for (int word = 0; word <= kSgrBits; word += 0x37) {
      const SgrState w{static_cast<uint8_t>(word & 15), static_cast<uint8_t>(word >> 4 & 15), (word & kBoldBit) != 0,
                       (word & kBlinkBit) != 0};
      const uint16_t byRule = PackSgr(SgrRule(w, static_cast<uint8_t>(code)));
      const uint16_t byMasks = static_cast<uint16_t>((word & kSgrMasks.keep[code]) | kSgrMasks.set[code]);
      if (byRule != byMasks) return false;
    }
  }
  return true;
}
static_assert(MasksFollowRule());

// One select-graphic-rendition code on the working colours and the
// session's flags, by the rule.
void SgrCode(uint8_t code, uint8_t& foreground, uint8_t& background) {
  DoorSession& session = doorSession;
  const SgrState w = SgrRule(SgrState{foreground, background, session.boldOn, session.blinkOn}, code);
  foreground = w.foreground;
  background = w.background;
  session.boldOn = w.bold;
  session.blinkOn = w.blink;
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

// The colour codes of parameters made of digits and ";" alone, each part
// of at most nine digits (so read exactly), on the packed word; false,
// with the word unchanged, for anything else.
bool PlainColorCodes(std::string_view parameters, uint16_t& word) {
  uint16_t w = word;
  uint32_t value = 0;
  int digits = 0;
  for (const char c : parameters) {
    const uint32_t digit = static_cast<uint32_t>(static_cast<uint8_t>(c)) - '0';
    if (digit <= 9) {
      if (++digits > 9) return false;
      value = value * 10 + digit;
      continue;
    }
    if (c != ';') return false;
    w = static_cast<uint16_t>((w & kSgrMasks.keep[value & 255]) | kSgrMasks.set[value & 255]);
    value = 0;
    digits = 0;
  }
  word = static_cast<uint16_t>((w & kSgrMasks.keep[value & 255]) | kSgrMasks.set[value & 255]);
  return true;
}

void AnsiColors(std::string_view parameters) {
  DoorSession& session = doorSession;
  uint8_t attribute = platform::TextAttribute();
  if (session.blinkOn) attribute = static_cast<uint8_t>(attribute - 128);
  if (session.boldOn) attribute = static_cast<uint8_t>(attribute - 8);
  // The working foreground is the attribute's low four bits and the
  // background its high four: the attribute is the packed word's low byte.
  uint16_t word =
      static_cast<uint16_t>(attribute | (session.boldOn ? kBoldBit : 0) | (session.blinkOn ? kBlinkBit : 0));
  if (PlainColorCodes(parameters, word)) {
    session.boldOn = (word & kBoldBit) != 0;
    session.blinkOn = (word & kBlinkBit) != 0;
  } else {
    uint8_t foreground = attribute % 16;
    uint8_t background = attribute / 16;
    size_t start = 0;
    for (;;) {
      size_t end = 0;
      SgrCode(static_cast<uint8_t>(ColorPart(parameters, start, end)), foreground, background);
      if (end >= parameters.size()) break;
      start = end + 1;
    }
    word = static_cast<uint16_t>(background * 16 + foreground);
  }
  const int value = (word & 0xFF) + (session.boldOn ? 8 : 0) + (session.blinkOn ? 128 : 0);
  platform::SetTextAttribute(static_cast<uint8_t>(value));
}

// Acts on one complete ANSI sequence.
void AnsiAction(char final, std::string_view parameters) {
  DoorSession& session = doorSession;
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
      session.savedColumn = static_cast<uint8_t>(platform::CursorColumn());
      session.savedRow = static_cast<uint8_t>(platform::CursorRow());
      break;
    case 'u': platform::SetCursor(session.savedColumn, session.savedRow); break;
    default: break;
  }
}

// The local side of an ANSI text, read as the local screen reads its codes
// (platform/screen_codes.h). A sequence that the text ends before its
// final letter is a code in progress: it is not shown.
void ShowAnsiLocally(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (static_cast<uint8_t>(text[i]) != platform::kCodeEscape) {
      // The text up to the next ESC goes out in one piece.
      i += platform::ConsoleWriteTextUntil(text.substr(i), platform::kCodeEscape);
      continue;
    }
    const platform::CodeScan code = platform::ScanCode(text.substr(i), platform::CodeReading::kLocalAnsi);
    switch (code.end) {
      case platform::CodeEnd::kWhole:
        AnsiAction(text[i + code.length - 1], text.substr(i + 2, code.length - 3));
        break;
      case platform::CodeEnd::kText:
      case platform::CodeEnd::kBrokenOff:  // never, in the local reading
        // An ESC that starts no sequence is drawn as a character.
        platform::ConsoleWriteText(text.substr(i, code.length));
        break;
      case platform::CodeEnd::kCutShort: return;
    }
    i += code.length;
  }
}

// The command bytes after Ctrl-V.
enum AvatarCommand : uint8_t {
  kSetAttribute = 1,  // the next byte is the attribute
  kBlinkOn = 2,
  kCursorUp = 3,
  kCursorDown = 4,
  kCursorLeft = 5,
  kCursorRight = 6,
  kClearToEndOfLine = 7,
  kCursorPosition = 8,  // the next two bytes are the row and the column
};

// The attribute that Ctrl-L leaves: cyan on black.
constexpr uint8_t kAvatarClearAttribute = 3;
// The attribute's blink bit, which Ctrl-V 2 sets.
constexpr uint8_t kBlinkAttributeBit = 128;

// Acts on a whole Ctrl-V code: its command byte at code[1], its operands
// after it.
void AvatarCommandCode(std::string_view code) {
  DoorSession& session = doorSession;
  switch (static_cast<uint8_t>(code[1])) {
    case kSetAttribute: platform::SetTextAttribute(static_cast<uint8_t>(code[2])); break;
    case kBlinkOn:
      session.blinkOn = true;
      if (platform::TextAttribute() < kBlinkAttributeBit) {
        platform::SetTextAttribute(static_cast<uint8_t>(platform::TextAttribute() + kBlinkAttributeBit));
      }
      break;
    case kCursorUp: MoveCursor(1, 'U'); break;
    case kCursorDown: MoveCursor(1, 'D'); break;
    case kCursorLeft: MoveCursor(1, 'L'); break;
    case kCursorRight: MoveCursor(1, 'R'); break;
    case kClearToEndOfLine: platform::ClearToEndOfLine(); break;
    case kCursorPosition:
      platform::SetCursor(static_cast<uint8_t>(code[3]), static_cast<uint8_t>(code[2]));
      break;
    default: break;
  }
}

// The local side of an AVATAR text, read as the local screen reads its
// codes (platform/screen_codes.h). A code whose operands lie beyond the end
// of the text is not shown, nor is anything after it; Ctrl-V with a byte
// that is no command shows as those two characters.
void ShowAvatarLocally(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const platform::CodeScan code = platform::ScanCode(text.substr(i), platform::CodeReading::kLocalAvatar);
    if (code.end == platform::CodeEnd::kCutShort) return;
    if (code.end != platform::CodeEnd::kWhole) {
      // The bytes up to the next code are written as one text.
      platform::ConsoleWriteText(text.substr(i, code.length));
    } else if (static_cast<uint8_t>(text[i]) == platform::kAvatarClear) {
      platform::SetTextAttribute(kAvatarClearAttribute);
      platform::ClearWindow();
    } else if (static_cast<uint8_t>(text[i]) == platform::kAvatarCommand) {
      AvatarCommandCode(text.substr(i, code.length));
    } else {
      const char character = text[i + 1];
      const uint8_t count = static_cast<uint8_t>(text[i + 2]);
      if (count > 0) platform::ConsoleWriteText(std::string(count, character));
    }
    i += code.length;
  }
}

// The emulation test of both writers: true when the text may go out.
bool WriterMayRun(EmulationMode wanted) {
  CheckReady();
  DoorSession& session = doorSession;
  if (session.status != SessionStatus::Ok) return false;
  if (session.emulation == wanted) return true;
  const uint8_t value = static_cast<uint8_t>(session.emulation);
  if (value <= 2) session.status = SessionStatus::WrongEmulation;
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
  if (doorSession.localOutput) {
    platform::BeginScreenBatch();
    ShowAnsiLocally(text);
    platform::EndScreenBatch();
  }
  FinishPiece(text, lineEnds);
}

void WriteAvatar(std::string_view text, int16_t lineEnds) {
  if (!WriterMayRun(EmulationMode::Avatar)) return;
  if (doorSession.localOutput) {
    platform::BeginScreenBatch();
    ShowAvatarLocally(text);
    platform::EndScreenBatch();
  }
  FinishPiece(text, lineEnds);
}
