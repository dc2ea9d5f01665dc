// The test terminal.
#include "tests/support/terminal_screen.h"

#include <algorithm>

namespace doortest {

namespace {

// ANSI colour numbers 0-7 as PC colour numbers.
constexpr uint8_t kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsParameter(char c) { return (c >= '0' && c <= '9') || c == ';' || c == '?'; }

}  // namespace

// Builds a PC attribute byte: foreground in bits 0-2, intensity in bit 3, background from bit 4,
// blink in bit 7. Bright red on blue without blink is 4 | 0x08 | 1 << 4 = 0x1C.
uint8_t TerminalScreen::Pen::Attribute() const {
  return static_cast<uint8_t>(foreground | (bold || bright ? 0x08 : 0) | (background << 4) | (blink ? 0x80 : 0));
}

TerminalScreen::TerminalScreen(int rows, int columns, TerminalMode mode)
    : rows_(rows), columns_(columns), mode_(mode), cells_(static_cast<size_t>(rows * columns)) {}

// Bytes may arrive split anywhere. Step returns its own start position when a sequence is
// incomplete, and the unread tail then waits in pending_ for the next call.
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

int TerminalScreen::TakePrinted() {
  const int printed = printed_;
  printed_ = 0;
  return printed;
}

std::vector<std::string> TerminalScreen::Unexpected() const {
  // Works on a copy, because a sequence that is cut now may still be completed by a later Feed.
  std::vector<std::string> notes = unexpected_;
  if (Strict() && !pending_.empty()) notes.push_back("cut at the end: " + std::to_string(pending_.size()) + " bytes");
  return notes;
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
    case '\a':
      ++bells_;
      return at + 1;
    case 0x1B:
      return Escape(at);
    case '\b':
      // In strict mode a backspace leaves the switch and is noted below as an unexpected control,
      // without moving the cursor.
      if (Strict()) break;
      if (column_ > 1) --column_;
      wrapPending_ = false;
      return at + 1;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) {
    if (Strict()) Note("control " + std::to_string(byte));
    return at + 1;
  }
  // The lead byte gives the UTF-8 length: E2 94 80 starts with E2, so three bytes are needed and
  // E2 94 alone waits. A stray continuation byte counts as a glyph of one byte.
  const size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  if (at + length > pending_.size()) return at;
  Put(pending_.substr(at, length));
  return at + length;
}

size_t TerminalScreen::Escape(size_t at) {
  if (at + 1 >= pending_.size()) return at;
  const char kind = pending_[at + 1];
  // ESC 7 saves the position and the pen together, and ESC 8 restores both.
  if (kind == '7') {
    savedRow_ = row_;
    savedColumn_ = column_;
    savedPen_ = pen_;
    wrapPending_ = false;
    return at + 2;
  }
  if (kind == '8') {
    row_ = savedRow_;
    column_ = savedColumn_;
    pen_ = savedPen_;
    wrapPending_ = false;
    return at + 2;
  }
  if (kind == ']') {
    // An operating system command runs to BEL or ESC backslash.
    for (size_t end = at + 2; end < pending_.size(); ++end) {
      // Stays 0 until a terminator is found; without one the whole command is kept for the next
      // Feed.
      size_t after = 0;
      if (pending_[end] == '\a') after = end + 1;
      if (pending_[end] == 0x1B && end + 1 < pending_.size() && pending_[end + 1] == '\\') after = end + 2;
      if (after == 0) continue;
      if (Strict()) Note("ESC ]");
      return after;
    }
    return at;
  }
  if (kind != '[') {
    if (Strict()) Note(std::string("ESC ") + kind);
    return at + 2;
  }
  size_t end = at + 2;
  while (end < pending_.size() && IsParameter(pending_[end])) ++end;
  if (end >= pending_.size()) return at;
  const std::string parameters = pending_.substr(at + 2, end - at - 2);
  if (parameters.find('?') != std::string::npos) {  // modes: nothing drawn
    if (Strict()) Note("CSI " + parameters + pending_[end]);
    return end + 1;
  }
  std::vector<int> numbers;
  // An omitted number becomes 0: "" gives {0} and "5;" gives {5, 0}. The list is therefore never
  // empty, and Control and Rendition may rely on numbers[0].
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
  Control(parameters, pending_[end], numbers);
  return end + 1;
}

void TerminalScreen::Control(const std::string& parameters, char final, const std::vector<int>& numbers) {
  // Strict mode accepts H and J only without parameters. A refused sequence is noted and returns
  // before any state changes.
  if (Strict()) {
    const bool plain = parameters.empty();
    const bool allowed = final == 'A' || final == 'B' || final == 'G' || final == 'm' || (final == 'H' && plain) ||
                         (final == 'J' && plain);
    if (!allowed) {
      Note("CSI " + parameters + final);
      return;
    }
  }
  // Moves and positions treat 0 as 1, while J and K read numbers[0] itself, where 0 means from the
  // cursor on.
  const int count = std::max(1, numbers[0]);
  wrapPending_ = false;
  const size_t cursor = Index(row_, column_);
  switch (final) {
    case 'A': row_ = std::max(1, row_ - count); break;
    case 'B': row_ = std::min(rows_, row_ + count); break;
    case 'C': column_ = std::min(columns_, column_ + count); break;
    case 'D': column_ = std::max(1, column_ - count); break;
    case 'G': column_ = std::min(columns_, count); break;
    case 'H':
    case 'f':
      // Row and column are clamped to the screen: on 25 rows, "99;5H" lands in row 25, column 5.
      row_ = std::min(rows_, count);
      column_ = std::min(columns_, std::max(1, numbers.size() > 1 ? numbers[1] : 1));
      break;
    case 'J':
      if (numbers[0] == 0) Erase(cursor, cells_.size());
      if (numbers[0] == 1) Erase(0, cursor + 1);
      if (numbers[0] == 2) Erase(0, cells_.size());
      ++erasures_;
      break;
    case 'K':
      if (numbers[0] == 0) Erase(cursor, Index(row_, columns_) + 1);
      if (numbers[0] == 1) Erase(Index(row_, 1), cursor + 1);
      if (numbers[0] == 2) Erase(Index(row_, 1), Index(row_, columns_) + 1);
      break;
    case 'm': Rendition(numbers); break;
    default: break;
  }
}

void TerminalScreen::Rendition(const std::vector<int>& numbers) {
  for (int number : numbers) {
    if (number == 0) {
      pen_ = Pen{};
    } else if (number == 5) {
      pen_.blink = true;
    } else if (number >= 30 && number <= 37) {
      pen_.foreground = kPcColor[number - 30];
      // Colours 30-37 drop the brightness set by 90-97 but leave bold alone, so bold text stays
      // intense across a colour change.
      pen_.bright = false;
    } else if (number >= 90 && number <= 97) {
      pen_.foreground = kPcColor[number - 90];
      pen_.bright = true;
    } else if (number >= 40 && number <= 47) {
      pen_.background = kPcColor[number - 40];
    } else if (Strict()) {
      // This branch stands before the one for 1, so strict mode notes bold and does not apply it.
      Note("SGR " + std::to_string(number));
    } else if (number == 1) {
      pen_.bold = true;
    }
  }
}

// The range is half open, from included and to excluded, and the blanks take the pen's current
// colours.
void TerminalScreen::Erase(size_t from, size_t to) {
  std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(from), cells_.begin() + static_cast<std::ptrdiff_t>(to),
            Cell{" ", pen_.Attribute()});
}

void TerminalScreen::Put(std::string glyph) {
  // The wrap put off by the last column happens only when another glyph comes. A full row followed
  // by CR LF thus moves down one row, not two.
  if (wrapPending_) {
    column_ = 1;
    LineFeed();
    wrapPending_ = false;
  }
  At(row_, column_) = Cell{std::move(glyph), pen_.Attribute()};
  ++printed_;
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
  // The top row is saved as text before its cells go. The resize then adds a bottom row of default
  // cells, not coloured by the pen as in Erase.
  history_.push_back(Row(1));
  cells_.erase(cells_.begin(), cells_.begin() + columns_);
  cells_.resize(static_cast<size_t>(rows_ * columns_));
}

std::string TerminalScreen::Row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += At(row, column).glyph;
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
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

char32_t TerminalScreen::CodePoint(int row, int column) const {
  const std::string& glyph = At(row, column).glyph;
  const uint8_t lead = static_cast<uint8_t>(glyph[0]);
  if (lead < 0x80) return lead;
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || glyph.size() != length) return U'\xFFFD';
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. E2 94 80 gives
  // 2, then 0x94, then 0x2500. Malformed glyphs yield U+FFFD.
  char32_t point = lead & (0x3F >> (length - 1));
  for (size_t more = 1; more < length; ++more) {
    const uint8_t next = static_cast<uint8_t>(glyph[more]);
    if ((next & 0xC0) != 0x80) return U'\xFFFD';
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

uint8_t TerminalScreen::Attribute(int row, int column) const { return At(row, column).attribute; }

std::string TerminalScreen::Dump() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += Row(row) + "\n";
  return text;
}

}  // namespace doortest
