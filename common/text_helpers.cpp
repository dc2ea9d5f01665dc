// The shared text operations.
#include "common/text_helpers.h"

#include <algorithm>

std::string WithTrailingBackslash(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

std::string FitText(std::string_view text, int width) {
  const size_t size = static_cast<size_t>(std::clamp(width, 0, kMaxTextLength));
  std::string result(text.substr(0, size));
  result.resize(size, ' ');
  return result;
}

std::string PadRight(std::string_view text, int width) {
  std::string result(text);
  const size_t size = static_cast<size_t>(std::clamp(width, 0, kMaxTextLength));
  if (result.size() < size) result.resize(size, ' ');
  return result;
}

std::string RepeatText(int16_t count, std::string_view text) {
  std::string result;
  for (int16_t copy = 0; copy < count; ++copy) {
    result += text;
    if (result.size() >= static_cast<size_t>(kMaxTextLength)) {
      // Every further copy would be cut away again.
      result.resize(kMaxTextLength);
      break;
    }
  }
  return result;
}

bool CharInSet(char ch, std::string_view text) { return text.find(ch) != std::string_view::npos; }

std::string NumberText(int32_t value) { return std::to_string(value); }

std::string TwoDigitText(int32_t value) {
  std::string text = NumberText(value);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return text;
}

std::string UpperText(std::string_view text) {
  std::string result(text);
  for (char& ch : result) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return result;
}

// The value of a digit in the given base, or -1 when it is not one.
static int DigitValue(char ch, int base) {
  int value = -1;
  if (ch >= '0' && ch <= '9') value = ch - '0';
  else if (ch >= 'A' && ch <= 'F') value = ch - 'A' + 10;
  else if (ch >= 'a' && ch <= 'f') value = ch - 'a' + 10;
  return value < base ? value : -1;
}

int32_t TextNumber(std::string_view text) {
  // The common case, a few plain digits (the parameters of display codes),
  // is read at once; it cannot overflow.
  if (!text.empty() && text.size() <= 9) {
    int32_t value = 0;
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    if (i == text.size()) return value;
  }
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == text.size()) return 0;

  // The magnitude is gathered in 64 bits and checked after every digit, so
  // no run of digits can overflow before it is refused.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) return 0;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return 0;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::string RemoveBlanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char ch : text) {
    if (ch != ' ') result += ch;
  }
  return result;
}
