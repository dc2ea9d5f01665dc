// A text of at most N characters, one byte per character, laid out as the
// old records keep it: one length byte followed by N character bytes, of
// which only the first `length` count. Records embed it directly, so its
// size and layout are part of the file formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// A length byte and N character bytes; a longer text keeps its first N.
template <int N>
struct BoundedText {
  static_assert(1 <= N && N <= 255, "a bounded text holds 1 to 255 characters");

  uint8_t length = 0;
  char chars[N] = {};

  BoundedText() = default;
  // Implicit, so that a record field can be set from any text.
  BoundedText(std::string_view text) { Assign(text); }
  BoundedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  // Stores the first N characters of the text; the bytes after them are
  // cleared so that a record written to disk carries no stale characters.
  void Assign(std::string_view text) {
    const size_t kept = text.size() < static_cast<size_t>(N) ? text.size() : static_cast<size_t>(N);
    if (kept > 0) std::memmove(chars, text.data(), kept);
    std::memset(chars + kept, 0, static_cast<size_t>(N) - kept);
    length = static_cast<uint8_t>(kept);
  }

  // The characters that count. A length byte read from a file may exceed N;
  // it then reads as N, never past the field.
  std::string_view View() const { return std::string_view(chars, static_cast<size_t>(Length())); }
  std::string Text() const { return std::string(View()); }
  int Length() const { return length < N ? length : N; }

  bool operator==(std::string_view text) const { return View() == text; }
  bool operator==(const BoundedText& other) const { return View() == other.View(); }
};

static_assert(sizeof(BoundedText<1>) == 2 && sizeof(BoundedText<255>) == 256,
              "a bounded text is its length byte and its characters, no padding");
static_assert(std::is_standard_layout_v<BoundedText<30>>, "records embed bounded texts byte for byte");
