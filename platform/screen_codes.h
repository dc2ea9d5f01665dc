// Where the ANSI and AVATAR codes in the door's screen text begin and end,
// and which of their bytes are characters on screen.
//
// Two sides read the same bytes: the local screen's interpreter, which acts
// on the codes it knows and draws the rest, and the caller's character set,
// which turns text into UTF-8 and must pass every byte of a code as it is.
// Both take their readings from here, side by side: where the readings
// agree they are one rule, and where they part (the local screen reads as
// the door always has, the caller's terminal as terminals do) they part
// in this one place, on purpose. It is plain byte reading, with nothing of
// Linux in it, and sits at the top of the platform because the platform is
// the lowest layer: the terminal output above and the link's Linux side
// below may both include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The bytes that begin a code.
inline constexpr uint8_t kCodeEscape = 0x1B;     // ESC: an ANSI escape sequence
inline constexpr uint8_t kAvatarClear = 0x0C;    // ^L: clear the window
inline constexpr uint8_t kAvatarCommand = 0x16;  // ^V: a command byte, then its operands
inline constexpr uint8_t kAvatarRepeat = 0x19;   // ^Y: a character, then a count

// Whose reading of the codes. The readings agree on every code that they
// share, byte for byte; they part only where stated.
enum class CodeReading : uint8_t {
  // The local screen in an ANSI text: a code is ESC [ up to the first of
  // the letters it acts on (A B C D H J K f m s u), whatever lies between,
  // so a final byte it does not know runs on to the next one it does. An
  // ESC not followed by [ is text, an ESC at the very end included.
  kLocalAnsi,
  // The local screen in an AVATAR text, level 0: ^L; ^V with a command 1
  // to 8 and its operands (1: the attribute; 8: the row and the column);
  // ^Y with its character and its count. ^V with any other byte is two
  // bytes of text.
  kLocalAvatar,
  // The caller's terminal, in any text. Escape sequences as ECMA-48 has
  // them: ESC [, parameter and intermediate bytes 20h-3Fh, one final byte
  // 40h-7Eh; or ESC and one byte 20h-7Eh. A byte that can be no part of a
  // sequence breaks it off before itself. AVATAR at level 0+: the level 0
  // codes, the area commands ^V ^J to ^V ^M, the pattern repeat ^V ^Y;
  // every byte after ^V is a command, one without operands where it has
  // none of these.
  kCaller,
};

// How the bytes read end.
enum class CodeEnd : uint8_t {
  kText,       // no code begins at the front: length bytes of text
  kWhole,      // a code ends within the bytes, after length of them
  kBrokenOff,  // a sequence ends, after length bytes, at a byte that is no
               // part of it; that byte is read afresh (length may be 0
               // when the sequence was begun in earlier bytes)
  kCutShort,   // the bytes end inside a code: all length are its
};

// What a reading makes of the front of some bytes. Small enough to be
// handed back in registers: it is asked for at every code of a screen.
struct CodeScan {
  size_t length = 0;
  CodeEnd end = CodeEnd::kText;
  // The code's bytes, among the length read, that are characters on
  // screen even where their byte is a control code (the character of a
  // repeat or an area fill, the characters of a pattern): glyphs bytes
  // from glyphFrom (at most 3). Every other byte of a code is no character.
  uint8_t glyphFrom = 0;
  uint16_t glyphs = 0;
  // A code cut short: at least this many more bytes end it, exactly this
  // many once its length is known.
  uint16_t needed = 0;
};

// How far a reading has gone into a code.
enum class CodeStage : uint8_t {
  kText,           // no code begun
  kEscape,         // after ESC
  kSequence,       // inside ESC [ ..., up to its end
  kCommand,        // after ^V: the command byte
  kRawOperands,    // operand bytes that are no characters
  kGlyphOperand,   // one operand that is a character on screen
  kPatternLength,  // ^V ^Y: the length of the pattern
  kPattern,        // ^V ^Y: the pattern's characters
};

// Where a stream's bytes so far have left a reading: in text, or inside a
// code that they cut short, with what of it is still to come.
struct CodeProgress {
  CodeStage stage = CodeStage::kText;
  uint8_t rawLeft = 0;       // raw operand bytes still to come in this stretch
  uint8_t glyphAfter = 0;    // 1: a glyph operand follows them (^V ^M)
  uint8_t rawAfter = 0;      // raw operands after the glyph or the pattern
  uint16_t patternLeft = 0;  // pattern characters still to come
};

// What the reading makes of the front of bytes that go on a stream whose
// earlier bytes left the reading at progress; progress is left where these
// bytes leave it (in text after a whole code, inside the code after one
// cut short).
inline CodeScan ScanCode(std::string_view bytes, CodeReading reading, CodeProgress& progress);

// The same for bytes that are a text of their own: a code that they cut
// short is cut short.
inline CodeScan ScanCode(std::string_view bytes, CodeReading reading) {
  CodeProgress progress;
  return ScanCode(bytes, reading, progress);
}

// What ScanCode is made of. Text and ESC [, by far the most of a screen
// (the local screen meets a sequence every few characters), are read here,
// where they are met without a call; every other code and stage is read by
// ScanCodeByStages.

// By reading, the bytes that may begin a code.
struct CodeLeads {
  bool begins[3][256] = {};
  constexpr CodeLeads() {
    begins[static_cast<int>(CodeReading::kLocalAnsi)][kCodeEscape] = true;
    for (const uint8_t lead : {kAvatarClear, kAvatarCommand, kAvatarRepeat}) {
      begins[static_cast<int>(CodeReading::kLocalAvatar)][lead] = true;
      begins[static_cast<int>(CodeReading::kCaller)][lead] = true;
    }
    begins[static_cast<int>(CodeReading::kCaller)][kCodeEscape] = true;
  }
};
inline constexpr CodeLeads kCodeLeads;

// True when byte may begin a code in the reading.
inline bool BeginsCode(uint8_t byte, CodeReading reading) {
  return kCodeLeads.begins[static_cast<int>(reading)][byte];
}

// The bytes at the front that can begin no code in the reading: the text
// before the next byte that may begin one.
inline size_t TextLength(std::string_view bytes, CodeReading reading) {
  const bool* begins = kCodeLeads.begins[static_cast<int>(reading)];
  size_t i = 0;
  while (i < bytes.size() && !begins[static_cast<uint8_t>(bytes[i])]) ++i;
  return i;
}

// The letters on which the local screen ends an ESC [ sequence.
struct LocalSequenceEnds {
  bool ends[256] = {};
  constexpr LocalSequenceEnds() {
    for (const char* c = "ABCDHJKfmsu"; *c != 0; ++c) ends[static_cast<uint8_t>(*c)] = true;
  }
};
inline constexpr LocalSequenceEnds kLocalSequenceEnds;

// The rest of an ESC [ sequence, from p[i] to the byte that ends it or to
// n, the end of the bytes.
inline CodeScan ScanSequence(const uint8_t* p, size_t i, size_t n, CodeReading reading, CodeProgress& progress) {
  CodeScan scan;
  progress = CodeProgress{};
  if (reading == CodeReading::kLocalAnsi) {
    while (i < n && !kLocalSequenceEnds.ends[p[i]]) ++i;
    if (i < n) {
      scan.end = CodeEnd::kWhole;
      scan.length = i + 1;
      return scan;
    }
  } else {
    // Parameter and intermediate bytes, then the final byte.
    while (i < n && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
    if (i < n) {
      const bool final = p[i] >= 0x40 && p[i] <= 0x7E;
      scan.end = final ? CodeEnd::kWhole : CodeEnd::kBrokenOff;
      scan.length = final ? i + 1 : i;
      return scan;
    }
  }
  progress.stage = CodeStage::kSequence;
  scan.end = CodeEnd::kCutShort;
  scan.length = n;
  scan.needed = 1;
  return scan;
}

// ScanCode of any code at any stage.
CodeScan ScanCodeByStages(std::string_view bytes, CodeReading reading, CodeProgress& progress);

inline CodeScan ScanCode(std::string_view bytes, CodeReading reading, CodeProgress& progress) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (progress.stage == CodeStage::kText && n > 0) {
    if (!BeginsCode(p[0], reading)) {
      CodeScan text;
      text.length = TextLength(bytes, reading);
      return text;
    }
    if (n >= 2 && p[0] == kCodeEscape && p[1] == '[') return ScanSequence(p, 2, n, reading, progress);
  }
  return ScanCodeByStages(bytes, reading, progress);
}

}  // namespace platform
