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

#include "platform/screen_codes.h"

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
// The codes are read as the caller's terminal reads them
// (platform/screen_codes.h).
class Utf8OutputEncoder {
 public:
  // At most this many bytes come out for one byte in.
  static constexpr size_t kMaxExpansion = 3;
  // Writes the UTF-8 form of count bytes into out, which has room for
  // count * kMaxExpansion bytes; returns the number written.
  size_t Encode(const uint8_t* bytes, size_t count, uint8_t* out);
  // Forgets a code that was begun.
  void Reset() { progress_ = CodeProgress{}; }

 private:
  CodeProgress progress_;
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
