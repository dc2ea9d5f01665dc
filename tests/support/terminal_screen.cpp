// The test terminal.
#include "tests/support/terminal_screen.h"

#include <algorithm>

namespace doortest {

namespace {

// ANSI colour numbers 0-7 as PC colour numbers.
constexpr uint8_t kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsParameter(char c) { return (c >= '0' && c <= '9') || c == ';' || c == '?'; }

}  // namespace

TerminalScreen::TerminalScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns)) {}

void TerminalScreen::Feed(std::string_view bytes) {
  pending_.append(bytes);
  size_t at = 0;
  while (at < pending_.size()) {
    const size_t next = Step(at);
    if (next == at) break;
    at = next;
  }
  pending_.erase(0, at);
}

size_t TerminalScreen::Step(size_t at) {
  const uint8_t byte = static_cast<uint8_t>(pending_[at]);
  switch (byte) {
    case '\r':
      column_ = 1;
      wrapPending_ = false;
      return at + 1;
    case '\n':
      LineFeed();
      wrapPending_ = false;
      return at + 1;
    case '\b':
      if (column_ > 1) --column_;
      wrapPending_ = false;
      return at + 1;
    case '\a':
      ++bells_;
      return at + 1;
    case 0x1B:
      return Escape(at);
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) return at + 1;
  const size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  if (at + length > pending_.size()) return at;
  Put(pending_.substr(at, length));
  return at + length;
}

size_t TerminalScreen::Escape(size_t at) {
  if (at + 1 >= pending_.size()) return at;
  const char kind = pending_[at + 1];
  if (kind == '7') {
    savedRow_ = row_;
    savedColumn_ = column_;
    savedAttribute_ = attribute_;
    return at + 2;
  }
  if (kind == '8') {
    row_ = savedRow_;
    column_ = savedColumn_;
    attribute_ = savedAttribute_;
    wrapPending_ = false;
    return at + 2;
  }
  if (kind == ']') {
    // An operating system command runs to BEL or ESC backslash.
    for (size_t end = at + 2; end < pending_.size(); ++end) {
      if (pending_[end] == '\a') return end + 1;
      if (pending_[end] == 0x1B && end + 1 < pending_.size() && pending_[end + 1] == '\\') return end + 2;
    }
    return at;
  }
  if (kind != '[') return at + 2;
  size_t end = at + 2;
  while (end < pending_.size() && IsParameter(pending_[end])) ++end;
  if (end >= pending_.size()) return at;
  const std::string parameters = pending_.substr(at + 2, end - at - 2);
  if (!parameters.empty() && parameters[0] == '?') return end + 1;  // modes: nothing drawn
  std::vector<int> numbers;
  int value = 0;
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(value);
      value = 0;
    } else {
      value = value * 10 + (c - '0');
    }
  }
  numbers.push_back(value);
  Control(pending_[end], numbers);
  return end + 1;
}

void TerminalScreen::Control(char final, const std::vector<int>& numbers) {
  const int count = std::max(1, numbers[0]);
  wrapPending_ = false;
  switch (final) {
    case 'A': row_ = std::max(1, row_ - count); break;
    case 'B': row_ = std::min(rows_, row_ + count); break;
    case 'C': column_ = std::min(columns_, column_ + count); break;
    case 'D': column_ = std::max(1, column_ - count); break;
    case 'G': column_ = std::min(columns_, count); break;
    case 'H':
    case 'f':
      row_ = std::min(rows_, count);
      column_ = std::min(columns_, std::max(1, numbers.size() > 1 ? numbers[1] : 1));
      break;
    case 'J':
      if (numbers[0] == 2) std::fill(cells_.begin(), cells_.end(), Cell{" ", attribute_});
      break;
    case 'K':
      for (int column = column_; column <= columns_; ++column) At(row_, column) = Cell{" ", attribute_};
      break;
    case 'm': Rendition(numbers); break;
    default: break;
  }
}

void TerminalScreen::Rendition(const std::vector<int>& numbers) {
  for (int number : numbers) {
    if (number == 0) {
      attribute_ = 7;
    } else if (number == 1) {
      attribute_ |= 0x08;
    } else if (number == 5) {
      attribute_ |= 0x80;
    } else if (number >= 30 && number <= 37) {
      attribute_ = static_cast<uint8_t>((attribute_ & 0xF8) | kPcColor[number - 30]);
    } else if (number >= 90 && number <= 97) {
      attribute_ = static_cast<uint8_t>((attribute_ & 0xF0) | 0x08 | kPcColor[number - 90]);
    } else if (number >= 40 && number <= 47) {
      attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | (kPcColor[number - 40] << 4));
    }
  }
}

void TerminalScreen::Put(std::string glyph) {
  if (wrapPending_) {
    column_ = 1;
    LineFeed();
    wrapPending_ = false;
  }
  At(row_, column_) = Cell{std::move(glyph), attribute_};
  if (column_ == columns_) {
    wrapPending_ = true;
  } else {
    ++column_;
  }
}

void TerminalScreen::LineFeed() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin(), cells_.begin() + columns_);
  cells_.resize(static_cast<size_t>(rows_ * columns_));
}

std::string TerminalScreen::Row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += At(row, column).glyph;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool TerminalScreen::Contains(std::string_view text) const { return RowOf(text) != 0; }

int TerminalScreen::RowOf(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

uint8_t TerminalScreen::Attribute(int row, int column) const { return At(row, column).attribute; }

std::string TerminalScreen::Dump() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += Row(row) + "\n";
  return text;
}

}  // namespace doortest
