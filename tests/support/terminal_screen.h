// A small terminal for reading what the door drew: it keeps a grid of cells
// and understands what a screen drawn by cursor moves needs (CR, LF, BS,
// BEL, ESC 7 and ESC 8, CSI A B C D G H f J K and SGR colours). Cells hold
// UTF-8 glyphs, so a row reads as the text a person would see.
//
// A lenient terminal skips every other sequence. A strict one accepts only
// the controls the console's terminal view is meant to send (CR, LF, BEL,
// ESC 7, ESC 8, CSI n A/B/G, CSI H home, CSI J erase below and SGR 0, 5,
// 30-37, 40-47, 90-97): anything else is noted in Unexpected() and not
// applied, so a byte of the screen's text that reached the terminal raw
// shows there, or as a wrong cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace doortest {

enum class TerminalMode : uint8_t { kLenient, kStrict };

class TerminalScreen {
 public:
  TerminalScreen(int rows, int columns, TerminalMode mode = TerminalMode::kLenient);

  // Takes bytes the terminal received; a sequence or a glyph cut at the end
  // is completed by the next call.
  void Feed(std::string_view bytes);

  // A row (1 to rows) without its trailing blanks.
  std::string Row(int row) const;
  // True when some row holds the text.
  bool Contains(std::string_view text) const;
  // The row (from 1) that holds the text, 0 when none does.
  int RowOf(std::string_view text) const;
  // The code point a cell shows (U+FFFD for a malformed glyph).
  char32_t CodePoint(int row, int column) const;
  // The PC text attribute that the colours of a cell stand for.
  uint8_t Attribute(int row, int column) const;
  // Every row, one line each, for failure messages.
  std::string Dump() const;

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  int SavedRow() const { return savedRow_; }
  int SavedColumn() const { return savedColumn_; }
  // The PC attribute that text printed now would get.
  uint8_t CurrentAttribute() const { return pen_.Attribute(); }
  int Bells() const { return bells_; }
  // Times part of the screen was erased by CSI J.
  int Erasures() const { return erasures_; }
  // Glyphs printed since the last call.
  int TakePrinted();
  // Rows scrolled off the top, without their trailing blanks.
  const std::vector<std::string>& History() const { return history_; }
  // What a strict terminal refused, and a sequence or glyph left cut at the
  // end of what it was fed; always empty for a lenient one.
  std::vector<std::string> Unexpected() const;

 private:
  struct Cell {
    std::string glyph = " ";
    uint8_t attribute = 7;
  };
  // The colours in effect: PC colour numbers, with bold (SGR 1) and a bright
  // foreground (SGR 90-97) apart, as a terminal keeps them.
  struct Pen {
    uint8_t foreground = 7;
    uint8_t background = 0;
    bool bold = false;
    bool bright = false;
    bool blink = false;
    uint8_t Attribute() const;
  };

  // Handles the input from position at; returns the position after what it
  // used, or at itself when the input there is not complete yet.
  size_t Step(size_t at);
  size_t Escape(size_t at);
  void Control(const std::string& parameters, char final, const std::vector<int>& numbers);
  void Rendition(const std::vector<int>& numbers);
  void Erase(size_t from, size_t to);
  void Put(std::string glyph);
  void LineFeed();
  bool Strict() const { return mode_ == TerminalMode::kStrict; }
  void Note(std::string what) { unexpected_.push_back(std::move(what)); }
  size_t Index(int row, int column) const { return static_cast<size_t>((row - 1) * columns_ + (column - 1)); }
  Cell& At(int row, int column) { return cells_[Index(row, column)]; }
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }

  int rows_;
  int columns_;
  TerminalMode mode_;
  std::vector<Cell> cells_;
  std::string pending_;
  int row_ = 1;
  int column_ = 1;
  int savedRow_ = 1;
  int savedColumn_ = 1;
  Pen pen_;
  Pen savedPen_;
  bool wrapPending_ = false;
  int bells_ = 0;
  int erasures_ = 0;
  int printed_ = 0;
  std::vector<std::string> history_;
  std::vector<std::string> unexpected_;
};

}  // namespace doortest
