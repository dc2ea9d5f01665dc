// A small terminal for reading what the door drew on the sysop's terminal:
// it keeps a grid of cells and understands what a screen drawn by cursor
// moves needs (CR, LF, BS, BEL, ESC 7 and ESC 8, CSI A B C D G H J K and
// SGR colours); other sequences are skipped. Cells hold UTF-8 glyphs, so a
// row reads as the text a person would see.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace doortest {

class TerminalScreen {
 public:
  TerminalScreen(int rows, int columns);

  // Takes bytes the terminal received; a sequence or a glyph cut at the end
  // is completed by the next call.
  void Feed(std::string_view bytes);

  // A row (1 to rows) without its trailing blanks.
  std::string Row(int row) const;
  // True when some row holds the text.
  bool Contains(std::string_view text) const;
  // The row (from 1) that holds the text, 0 when none does.
  int RowOf(std::string_view text) const;
  // The PC text attribute that the colours of a cell stand for.
  uint8_t Attribute(int row, int column) const;
  // Every row, one line each, for failure messages.
  std::string Dump() const;
  int Bells() const { return bells_; }

 private:
  struct Cell {
    std::string glyph = " ";
    uint8_t attribute = 7;
  };

  // Handles the input from position at; returns the position after what it
  // used, or at itself when the input there is not complete yet.
  size_t Step(size_t at);
  size_t Escape(size_t at);
  void Control(char final, const std::vector<int>& numbers);
  void Rendition(const std::vector<int>& numbers);
  void Put(std::string glyph);
  void LineFeed();
  Cell& At(int row, int column) { return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))]; }
  const Cell& At(int row, int column) const {
    return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  std::string pending_;
  int row_ = 1;
  int column_ = 1;
  int savedRow_ = 1;
  int savedColumn_ = 1;
  uint8_t attribute_ = 7;
  uint8_t savedAttribute_ = 7;
  bool wrapPending_ = false;
  int bells_ = 0;
};

}  // namespace doortest
