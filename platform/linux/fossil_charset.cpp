// The caller's character set: the setting, and the two directions of the
// turn between code page 437 and UTF-8.
#include "platform/linux/fossil_charset.h"

#include <cstdlib>

#include "platform/linux/cp437.h"

namespace platform {

namespace {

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

// Text: each byte of the upper half as its glyph, every other byte as it is.
uint8_t* PutText(const uint8_t* bytes, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] >= 0x80) {
      out += PutGlyph(bytes[i], out);
    } else {
      *out++ = bytes[i];
    }
  }
  return out;
}

// The bytes of a code: as they are, but for those that are characters on
// screen, which are glyphs whatever their byte.
uint8_t* PutCode(const uint8_t* bytes, const CodeScan& code, uint8_t* out) {
  for (size_t i = 0; i < code.length; ++i) {
    if (i >= code.glyphFrom && i < code.glyphFrom + code.glyphs) {
      out += PutGlyph(bytes[i], out);
    } else {
      *out++ = bytes[i];
    }
  }
  return out;
}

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

size_t Utf8OutputEncoder::Encode(const uint8_t* bytes, size_t count, uint8_t* out) {
  uint8_t* const start = out;
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  size_t i = 0;
  while (i < count) {
    const CodeScan scan = ScanCode(text.substr(i), CodeReading::kCaller, progress_);
    out = scan.end == CodeEnd::kText ? PutText(bytes + i, scan.length, out) : PutCode(bytes + i, scan, out);
    i += scan.length;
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
