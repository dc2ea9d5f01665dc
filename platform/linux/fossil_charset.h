// The character set on the caller's side of a FOSSIL port. The door speaks
// code page 437; a caller whose terminal speaks UTF-8 gets its text turned
// into UTF-8 and has its keys turned back. The setting FOSSIL_CHARSET_COMn
// chooses it per port: "cp437" (the default, bytes pass as they are) or
// "utf8".
//
// Only text is turned: control bytes, ANSI escape sequences and the
// operands of AVATAR codes that are counts, positions or attributes pass
// as they are. Text inside AVATAR codes (the character of a repeat) is a
// glyph even where its byte is a control code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class CallerCharset : uint8_t { kCp437, kUtf8 };

// Reads a FOSSIL_CHARSET_COMn value; empty is the default. False when the
// value names no known character set.
bool ParseCallerCharset(std::string_view text, CallerCharset& charset);

// The character set of a port (0 is COM1) by its setting; a value that
// names none gives the default and a message in problem.
CallerCharset CallerCharsetForPort(int port, std::string& problem);

// Turns the door's code page 437 output into UTF-8, a piece at a time: an
// escape sequence or AVATAR code split between pieces is followed across.
class Utf8OutputEncoder {
 public:
  // At most this many bytes come out for one byte in.
  static constexpr size_t kMaxExpansion = 3;
  // Writes the UTF-8 form of count bytes into out, which has room for
  // count * kMaxExpansion bytes; returns the number written.
  size_t Encode(const uint8_t* bytes, size_t count, uint8_t* out);
  // Forgets a code that was begun.
  void Reset() { state_ = State::kText; }

 private:
  enum class State : uint8_t {
    kText,
    kEscape,        // after ESC
    kControlSeq,    // inside ESC [ ... up to its final byte
    kAvatarCommand, // after ^V: the command byte
    kRawOperands,   // operand bytes that pass as they are
    kGlyphOperand,  // one operand that is a character on screen
    kRepeatLength,  // ^V^Y: the length of the pattern
    kPattern,       // ^V^Y: the pattern's characters
  };
  // Begins the operands of an AVATAR command.
  void StartAvatarCommand(uint8_t command);

  State state_ = State::kText;
  uint8_t rawLeft_ = 0;     // operand bytes still to pass as they are
  uint8_t glyphAfter_ = 0;  // 1: a glyph operand follows the raw ones (^V^M)
  uint8_t rawAfter_ = 0;    // raw operands that follow the glyph or pattern
  uint16_t patternLeft_ = 0;
};

// Turns a caller's UTF-8 keys into code page 437. ASCII passes as it is; a
// character with a code page 437 form in bytes 128 to 255 becomes that byte;
// any other character, and any byte that is no part of a well-formed
// sequence, is dropped. A sequence split between reads is followed across.
class Utf8InputDecoder {
 public:
  // Decodes count bytes in place; returns the number of bytes kept, never
  // more than count.
  size_t DecodeInPlace(uint8_t* bytes, size_t count);
  void Reset() { needed_ = 0; }

 private:
  char32_t codePoint_ = 0;
  char32_t smallest_ = 0;  // below this the sequence was too long
  uint8_t needed_ = 0;     // continuation bytes still to come
};

}  // namespace platform
