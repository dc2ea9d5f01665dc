// The caller's character set: the setting, and the two directions of the
// turn between code page 437 and UTF-8.
#include "platform/linux/fossil_charset.h"

#include <cstdlib>

#include "platform/linux/cp437.h"

namespace platform {

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kAvatarLead = 0x16;    // ^V: an AVATAR command follows
constexpr uint8_t kAvatarRepeat = 0x19;  // ^Y: a character and a count follow

// ASCII lower case of a setting's letter.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Lower(text[i]) != name[i]) return false;
  }
  return true;
}

// Writes the code point as UTF-8; returns the bytes written (1 to 3: every
// glyph of code page 437 lies in the basic plane).
size_t PutUtf8(char32_t codePoint, uint8_t* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<uint8_t>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
  out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
  return 3;
}

// The screen glyph of any byte, controls included, as UTF-8.
size_t PutGlyph(uint8_t byte, uint8_t* out) { return PutUtf8(Cp437CodePoint(byte), out); }

// The operands of an AVATAR command (level 0 and its extension) that has
// any: raw bytes (attributes, positions, line counts), then possibly one
// glyph and more raw bytes; or a pattern of glyphs after its length.
struct AvatarOperands {
  uint8_t command;    // the byte after ^V
  uint8_t rawBefore;  // raw operands first
  bool glyph;         // then one character on screen
  uint8_t rawAfter;   // then raw operands again
  bool pattern;       // a length, that many characters, then rawAfter
};

constexpr AvatarOperands kAvatarOperands[] = {
    {0x01, 1, false, 0, false},  // attribute
    {0x08, 2, false, 0, false},  // row, column
    {0x0A, 5, false, 0, false},  // scroll an area up: lines, corners
    {0x0B, 5, false, 0, false},  // scroll an area down
    {0x0C, 3, false, 0, false},  // clear an area: attribute, lines, columns
    {0x0D, 1, true, 2, false},   // fill an area: attribute, character, lines, columns
    {0x19, 0, false, 1, true},   // repeat a pattern: length, characters, count
};

}  // namespace

bool ParseCallerCharset(std::string_view text, CallerCharset& charset) {
  if (text.empty() || SameLetters(text, "cp437")) {
    charset = CallerCharset::kCp437;
    return true;
  }
  if (SameLetters(text, "utf8") || SameLetters(text, "utf-8")) {
    charset = CallerCharset::kUtf8;
    return true;
  }
  return false;
}

CallerCharset CallerCharsetForPort(int port, std::string& problem) {
  problem.clear();
  const std::string variable = "FOSSIL_CHARSET_COM" + std::to_string(port + 1);
  const char* value = std::getenv(variable.c_str());
  CallerCharset charset = CallerCharset::kCp437;
  if (value != nullptr && !ParseCallerCharset(value, charset)) {
    problem = variable + ": unknown character set \"" + value + "\" (cp437 or utf8)";
    charset = CallerCharset::kCp437;
  }
  return charset;
}

void Utf8OutputEncoder::StartAvatarCommand(uint8_t command) {
  for (const AvatarOperands& shape : kAvatarOperands) {
    if (shape.command != command) continue;
    rawAfter_ = shape.rawAfter;
    if (shape.pattern) {
      state_ = State::kRepeatLength;
      return;
    }
    state_ = State::kRawOperands;
    rawLeft_ = shape.rawBefore;
    glyphAfter_ = shape.glyph ? 1 : 0;
    return;
  }
  state_ = State::kText;  // a command without operands
}

size_t Utf8OutputEncoder::Encode(const uint8_t* bytes, size_t count, uint8_t* out) {
  uint8_t* const start = out;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::kText:
        if (byte >= 0x80) {
          out += PutGlyph(byte, out);
          continue;
        }
        if (byte == kEscape) {
          state_ = State::kEscape;
        } else if (byte == kAvatarLead) {
          state_ = State::kAvatarCommand;
        } else if (byte == kAvatarRepeat) {
          state_ = State::kGlyphOperand;
          rawAfter_ = 1;  // the count
        }
        *out++ = byte;
        continue;
      case State::kEscape:
        // ESC [ opens a control sequence; another printable byte ends a
        // two-byte escape; anything else leaves the escape unfinished and
        // is taken afresh.
        if (byte == '[') {
          state_ = State::kControlSeq;
        } else {
          state_ = State::kText;
          if (byte < 0x20 || byte > 0x7E) {
            --i;
            continue;
          }
        }
        *out++ = byte;
        continue;
      case State::kControlSeq:
        if (byte >= 0x20 && byte <= 0x3F) {  // parameters and intermediates
          *out++ = byte;
          continue;
        }
        state_ = State::kText;
        if (byte >= 0x40 && byte <= 0x7E) {  // the final byte
          *out++ = byte;
          continue;
        }
        // A byte that cannot be part of the sequence ends it and is text.
        --i;
        continue;
      case State::kAvatarCommand:
        *out++ = byte;
        StartAvatarCommand(byte);
        continue;
      case State::kRawOperands:
        *out++ = byte;
        if (--rawLeft_ == 0) {
          if (glyphAfter_ != 0) {
            glyphAfter_ = 0;
            state_ = State::kGlyphOperand;
          } else {
            state_ = State::kText;
          }
        }
        continue;
      case State::kGlyphOperand:
        out += PutGlyph(byte, out);
        if (rawAfter_ != 0) {
          rawLeft_ = rawAfter_;
          rawAfter_ = 0;
          state_ = State::kRawOperands;
        } else {
          state_ = State::kText;
        }
        continue;
      case State::kRepeatLength:
        *out++ = byte;
        patternLeft_ = byte;
        if (patternLeft_ == 0) {
          rawLeft_ = rawAfter_;
          rawAfter_ = 0;
          state_ = State::kRawOperands;
        } else {
          state_ = State::kPattern;
        }
        continue;
      case State::kPattern:
        out += PutGlyph(byte, out);
        if (--patternLeft_ == 0) {
          rawLeft_ = rawAfter_;
          rawAfter_ = 0;
          state_ = State::kRawOperands;
        }
        continue;
    }
  }
  return static_cast<size_t>(out - start);
}

size_t Utf8InputDecoder::DecodeInPlace(uint8_t* bytes, size_t count) {
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (needed_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
        if (--needed_ == 0 && codePoint_ >= smallest_) {
          const int cp437 = Cp437UpperHalfByte(codePoint_);
          if (cp437 >= 0) bytes[kept++] = static_cast<uint8_t>(cp437);
        }
        continue;
      }
      needed_ = 0;  // a sequence cut short is dropped; this byte starts afresh
    }
    if (byte < 0x80) {
      bytes[kept++] = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      codePoint_ = byte & 0x1F;
      smallest_ = 0x80;
      needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      codePoint_ = byte & 0x0F;
      smallest_ = 0x800;
      needed_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      codePoint_ = byte & 0x07;
      smallest_ = 0x10000;
      needed_ = 3;
    }
    // Stray continuation bytes and bytes that never begin a sequence are
    // dropped.
  }
  return kept;
}

}  // namespace platform
