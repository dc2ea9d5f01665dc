// Bytes shown safely.
#include "app/shown_text.h"

#include <cstdint>

namespace {

// Both printers walk the bytes once and spell the unprintable ones as two digits from this table,
// high half first; only JsonString consults Utf8Length, and only when asked to keep UTF-8.
constexpr char kHex[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence at the start of the bytes
// (no overlong form, no surrogate, nothing past U+10FFFF); 0 when there is
// none.
size_t Utf8Length(std::string_view bytes) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // Read before any size check, so the bytes must not be empty.
  const uint8_t lead = at(0);
  size_t length = 0;
  // Bounds of the second byte, narrowed below for four leads: E0 80 would be overlong, ED A0 a
  // surrogate.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string ShownBytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte >= 32 && byte < 127) {
      text += c;
    } else {
      text += "\\x";
      // 0xE9 gives 14, 'e', here and then 9, '9'.
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
  }
  return text;
}

std::string JsonString(std::string_view bytes, bool keepUtf8) {
  std::string text = "\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const uint8_t byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
      continue;
    }
    if (byte >= 32 && byte < 127) {
      text += c;
      continue;
    }
    if (keepUtf8 && byte >= 0x80) {
      // When this answers 0, only the current byte is escaped, and the next is tried as a lead
      // itself.
      if (const size_t length = Utf8Length(bytes.substr(i))) {
        text.append(bytes.substr(i, length));
        // The loop's ++i adds the last step: three bytes at 5 make i 7, then 8.
        i += length - 1;
        continue;
      }
    }
    text += "\\u00";
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text + "\"";
}
