// A small terminal that reads what the view sent, the way a real one would,
// for exactly the controls the view is meant to use: CR, LF, BEL, ESC 7,
// ESC 8, CSI n A/B/G, CSI H (home), CSI J (erase below) and SGR. Any other control or sequence is noted as
// unexpected, so a byte of the screen's text that reached the terminal raw
// shows there, or as a wrong cell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// One character cell of the terminal: a code point and the PC attribute
// its colours stand for.
struct PaintedCell {
  char32_t glyph = U' ';
  // Bits 0 to 2 are the foreground, 8 is bright, bits 4 to 6 are the background and 0x80 is blink;
  // 7 is grey on black.
  uint8_t attribute = 7;
};

// Rows and columns count from 1 and the cells are stored row after row. The cursor, colours and
// held wrap last from one Read to the next, but a partly read sequence or character does not, so
// each Read needs whole ones.
class PaintedTerminal {
 public:
  PaintedTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns)) {}

  // Reads bytes that the terminal was sent.
  void Read(const std::string& bytes) {
    // ReadAt returns the last index it used and the loop steps past it: ESC [ 3 1 m at index 0
    // returns 4.
    for (size_t index = 0; index < bytes.size(); ++index) index = ReadAt(bytes, index);
  }

  // The position is not checked. With 80 columns, row 2 column 1 is cell 80.
  const PaintedCell& At(int row, int column) const { return cells_[(row - 1) * columns_ + (column - 1)]; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  int SavedRow() const { return savedRow_; }
  int SavedColumn() const { return savedColumn_; }
  uint8_t Attribute() const { return Pc(); }
  // Printed characters since the last call.
  int TakePrinted() {
    int printed = printed_;
    printed_ = 0;
    return printed;
  }
  const std::vector<std::string>& Unexpected() const { return unexpected_; }
  // Lines scrolled off the top, without their trailing blanks.
  const std::vector<std::u32string>& History() const { return history_; }
  int Bells() const { return bells_; }
  // Times the terminal was erased below the cursor.
  int Erasures() const { return erasures_; }

 private:
  // ANSI colour number to PC colour number.
  static constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

  uint8_t Pc() const {
    // ANSI and PC numbers swap red and blue. Bright ANSI 3 on ANSI 4 is 6 | 8 | (1 << 4), which is
    // 0x1E.
    return static_cast<uint8_t>(kPcColour[foreground_] | (bright_ ? 8 : 0) | (kPcColour[background_] << 4) |
                                (blink_ ? 0x80 : 0));
  }

  size_t ReadAt(const std::string& bytes, size_t index) {
    uint8_t byte = static_cast<uint8_t>(bytes[index]);
    if (byte == '\r') {
      column_ = 1;
      pendingWrap_ = false;
    } else if (byte == '\n') {
      // LF keeps the column; just CR returns to column 1.
      LineFeed();
      pendingWrap_ = false;
    } else if (byte == '\a') {
      ++bells_;
    } else if (byte == 0x1B) {
      return ReadEscape(bytes, index);
    } else if (byte < 0x20 || byte == 0x7F) {
      unexpected_.push_back("control " + std::to_string(byte));
    } else {
      return ReadGlyph(bytes, index);
    }
    return index;
  }

  size_t ReadEscape(const std::string& bytes, size_t index) {
    if (index + 1 >= bytes.size()) {
      unexpected_.push_back("ESC at the end");
      return index;
    }
    char next = bytes[index + 1];
    if (next == '7' || next == '8') {
      if (next == '7') {
        savedRow_ = row_;
        savedColumn_ = column_;
        savedAttribute_ = Pc();
      } else {
        row_ = savedRow_;
        column_ = savedColumn_;
        SetFromPc(savedAttribute_);
      }
      pendingWrap_ = false;
      return index + 1;
    }
    if (next != '[') {
      // One byte after the ESC is used up, so the rest of a title sequence lands in the cells as
      // text.
      unexpected_.push_back("ESC " + std::string(1, next));
      return index + 1;
    }
    // Digits and semicolons alone count as parameters, so ESC [ ? 25 l ends at the "?" and is
    // noted as unexpected.
    size_t end = index + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    if (end >= bytes.size()) {
      unexpected_.push_back("cut sequence");
      return end;
    }
    std::string parameters = bytes.substr(index + 2, end - index - 2);
    ApplySequence(parameters, bytes[end]);
    return end;
  }

  void ApplySequence(const std::string& parameters, char final) {
    std::vector<int> numbers;
    size_t start = 0;
    // The <= makes empty parameters give one 0, so numbers[0] exists below. "1;" gives 1 and 0.
    while (start <= parameters.size()) {
      size_t stop = parameters.find(';', start);
      if (stop == std::string::npos) stop = parameters.size();
      std::string number = parameters.substr(start, stop - start);
      numbers.push_back(number.empty() ? 0 : std::stoi(number));
      start = stop + 1;
    }
    // A count left out or 0 means 1.
    int count = numbers[0] == 0 ? 1 : numbers[0];
    pendingWrap_ = false;
    if (final == 'A') {
      row_ = std::max(1, row_ - count);
    } else if (final == 'B') {
      row_ = std::min(rows_, row_ + count);
    } else if (final == 'G') {
      column_ = std::min(columns_, count);
    } else if (final == 'H' && parameters.empty()) {
      row_ = 1;
      column_ = 1;
    } else if (final == 'J' && parameters.empty()) {
      // Erasing runs from the cursor's own cell to the end and fills with the current colours, not
      // the default ones.
      for (size_t cell = static_cast<size_t>((row_ - 1) * columns_ + (column_ - 1)); cell < cells_.size(); ++cell) {
        cells_[cell] = PaintedCell{U' ', Pc()};
      }
      ++erasures_;
    } else if (final == 'm') {
      // Numbers apply from left to right, so a 0 clears just what came before it.
      for (int number : numbers) ApplyRendition(number);
    } else {
      unexpected_.push_back("CSI " + parameters + final);
    }
  }

  void ApplyRendition(int number) {
    if (number == 0) {
      SetFromPc(7);
    } else if (number == 5) {
      blink_ = true;
    } else if (number >= 30 && number <= 37) {
      foreground_ = number - 30;
      // Brightness comes with the colour number: 30 to 37 clear it and 90 to 97 set it, while SGR
      // 1 is noted as unexpected.
      bright_ = false;
    } else if (number >= 90 && number <= 97) {
      foreground_ = number - 90;
      bright_ = true;
    } else if (number >= 40 && number <= 47) {
      background_ = number - 40;
    } else {
      unexpected_.push_back("SGR " + std::to_string(number));
    }
  }

  void SetFromPc(uint8_t attribute) {
    // This is the same table as kPcColour, because swapping red and blue twice gives the number
    // back: 3 to 6 to 3.
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    foreground_ = kAnsi[attribute & 7];
    bright_ = (attribute & 8) != 0;
    background_ = kAnsi[(attribute >> 4) & 7];
    blink_ = (attribute & 0x80) != 0;
  }

  size_t ReadGlyph(const std::string& bytes, size_t index) {
    uint8_t lead = static_cast<uint8_t>(bytes[index]);
    int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the lead byte's payload. For E2 94 80 the length is 3 and the mask 0x0F,
    // giving 2, then 0x94, then 0x2500.
    char32_t glyph = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int more = 1; more < length && index + more < bytes.size(); ++more) {
      glyph = (glyph << 6) | (static_cast<uint8_t>(bytes[index + more]) & 0x3F);
    }
    // The wrap waits for the next glyph, so filling the last column of the bottom row does not
    // scroll by itself.
    if (pendingWrap_) {
      column_ = 1;
      LineFeed();
      pendingWrap_ = false;
    }
    cells_[(row_ - 1) * columns_ + (column_ - 1)] = PaintedCell{glyph, Pc()};
    ++printed_;
    if (column_ == columns_) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
    return index + length - 1;
  }

  void LineFeed() {
    if (row_ < rows_) {
      ++row_;
      return;
    }
    std::u32string line;
    for (int column = 1; column <= columns_; ++column) line += At(1, column).glyph;
    // For a blank line the search gives npos, and npos + 1 is 0, so the whole line is erased.
    line.erase(line.find_last_not_of(U' ') + 1);
    history_.push_back(line);
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    // The new bottom row gets default cells, whatever colours are current.
    cells_.resize(static_cast<size_t>(rows_ * columns_));
  }

  int rows_;
  int columns_;
  std::vector<PaintedCell> cells_;
  int row_ = 1;
  int column_ = 1;
  bool pendingWrap_ = false;
  int savedRow_ = 1;
  int savedColumn_ = 1;
  uint8_t savedAttribute_ = 7;
  // Both colours are held as ANSI numbers; Pc turns them into a PC attribute.
  int foreground_ = 7;
  int background_ = 0;
  bool bright_ = false;
  bool blink_ = false;
  int printed_ = 0;
  int bells_ = 0;
  int erasures_ = 0;
  std::vector<std::string> unexpected_;
  std::vector<std::u32string> history_;
};
