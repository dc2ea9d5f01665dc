// A reference of the local side of a display: the 80x25 text console with
// the whole screen as its window, and the door's local interpretation of
// plain, ANSI and AVATAR pieces on it, written from the rules of the
// console and the codes alone:
//   - console: BEL draws nothing, BS goes one column left but not past
//     column 1, CR to column 1, LF one row down and the screen scrolls up at
//     the bottom row (the new row blank in the current attribute); any other
//     byte is drawn in the current attribute, and writing in column 80 goes
//     on to the start of the next row at once; clearing blanks in the
//     current attribute; a cursor position off the screen is ignored;
//   - plain pieces are written as they are, BEL left out while the local
//     bell is off; ANSI pieces act on ESC "[" sequences up to their final
//     letter (A B C D H J K f m s u) and write everything else; AVATAR
//     pieces act on Ctrl-L, Ctrl-V codes and Ctrl-Y repeats; a code whose
//     end or operands lie beyond the end of its piece is not shown, and
//     neither is anything after it in that piece;
//   - each line end of a piece is a CR LF on the console.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/targets/reference.h"

namespace fuzz {

class ReferenceConsole {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 7;
  };

  Cell cells[kRows][kColumns];
  int column = 1;
  int row = 1;
  uint8_t attribute = 7;
  bool blinkOn = false;
  bool boldOn = false;
  uint8_t savedColumn = 1;
  uint8_t savedRow = 1;
  bool localBell = true;

  // --- the console ---

  void Write(uint8_t c) {
    switch (c) {
      case 7: return;
      case 8:
        if (column > 1) --column;
        return;
      case 10: LineDown(); return;
      case 13: column = 1; return;
      default: break;
    }
    cells[row - 1][column - 1] = Cell{c, attribute};
    if (column < kColumns) {
      ++column;
    } else {
      column = 1;
      LineDown();
    }
  }

  void NewLine() {
    Write(13);
    Write(10);
  }

  void ClearScreen() {
    for (int r = 1; r <= kRows; ++r) Blank(r, 1);
    column = 1;
    row = 1;
  }

  void ClearToEndOfLine() { Blank(row, column); }

  void MoveTo(int toColumn, int toRow) {
    if (toColumn < 1 || toColumn > kColumns || toRow < 1 || toRow > kRows) return;
    column = toColumn;
    row = toRow;
  }

  // count cells in a direction, kept on the screen.
  void Move(uint8_t count, char direction) {
    int c = column;
    int r = row;
    if (direction == 'U') r -= count;
    if (direction == 'D') r += count;
    if (direction == 'L') c -= count;
    if (direction == 'R') c += count;
    MoveTo(c < 1 ? 1 : (c > kColumns ? kColumns : c), r < 1 ? 1 : (r > kRows ? kRows : r));
  }

  // --- the pieces of a display ---

  void Plain(std::string_view piece, bool lineEnd) {
    for (char c : piece) {
      if (c == 7 && !localBell) continue;
      Write(static_cast<uint8_t>(c));
    }
    if (lineEnd) NewLine();
  }

  void Ansi(std::string_view piece, bool lineEnd) {
    AnsiCodes(piece);
    if (lineEnd) NewLine();
  }

  void Avatar(std::string_view piece, bool lineEnd) {
    AvatarCodes(piece);
    if (lineEnd) NewLine();
  }

 private:
  void Blank(int r, int fromColumn) {
    for (int c = fromColumn; c <= kColumns; ++c) cells[r - 1][c - 1] = Cell{' ', attribute};
  }

  void LineDown() {
    if (row < kRows) {
      ++row;
      return;
    }
    std::memmove(&cells[0][0], &cells[1][0], sizeof(Cell) * kColumns * (kRows - 1));
    Blank(kRows, 1);
  }

  static bool IsFinal(char c) {
    return std::string_view("ABCDHJKfmsu").find(c) != std::string_view::npos;
  }

  // A number of a code's parameters, modulo 256, with 0 taken as 1.
  static uint8_t AtLeastOne(std::string_view text) {
    const int32_t n = ReferenceNumber(text);
    return static_cast<uint8_t>(n == 0 ? 1 : n);
  }

  void Sgr(uint8_t code, int& foreground, int& background) {
    static constexpr int kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (code == 0 || code == 7 || code == 8) {
      foreground = code == 0 ? 7 : 0;
      background = code == 7 ? 7 : 0;
      boldOn = false;
      blinkOn = false;
    } else if (code == 1) {
      boldOn = true;
    } else if (code == 4) {
      foreground = 4;
    } else if (code == 5) {
      blinkOn = true;
    } else if (code >= 30 && code <= 37) {
      foreground = kPcColor[code - 30];
    } else if (code >= 40 && code <= 47) {
      background = kPcColor[code - 40];
    }
  }

  void Colors(std::string_view parameters) {
    uint8_t start = attribute;
    if (blinkOn) start = static_cast<uint8_t>(start - 128);
    if (boldOn) start = static_cast<uint8_t>(start - 8);
    int foreground = start % 16;
    int background = start / 16;
    for (;;) {
      const size_t semicolon = parameters.find(';');
      Sgr(static_cast<uint8_t>(ReferenceNumber(parameters.substr(0, semicolon))), foreground, background);
      if (semicolon == std::string_view::npos) break;
      parameters.remove_prefix(semicolon + 1);
    }
    attribute = static_cast<uint8_t>(background * 16 + foreground + (boldOn ? 8 : 0) + (blinkOn ? 128 : 0));
  }

  void AnsiAction(char final, std::string_view parameters) {
    switch (final) {
      case 'A': Move(AtLeastOne(parameters), 'U'); break;
      case 'B': Move(AtLeastOne(parameters), 'D'); break;
      case 'C': Move(AtLeastOne(parameters), 'R'); break;
      case 'D': Move(AtLeastOne(parameters), 'L'); break;
      case 'H':
      case 'f': {
        const size_t semicolon = parameters.find(';');
        const std::string_view rowPart = parameters.substr(0, semicolon);
        const std::string_view columnPart =
            semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        MoveTo(AtLeastOne(columnPart), AtLeastOne(rowPart));
        break;
      }
      case 'J': ClearScreen(); break;
      case 'K': ClearToEndOfLine(); break;
      case 'm': Colors(parameters); break;
      case 's':
        savedColumn = static_cast<uint8_t>(column);
        savedRow = static_cast<uint8_t>(row);
        break;
      case 'u': MoveTo(savedColumn, savedRow); break;
      default: break;
    }
  }

  void AnsiCodes(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] == 27 && i + 1 < text.size() && text[i + 1] == '[') {
        size_t end = i + 2;
        while (end < text.size() && !IsFinal(text[end])) ++end;
        if (end == text.size()) return;
        AnsiAction(text[end], text.substr(i + 2, end - i - 2));
        i = end + 1;
      } else {
        Write(static_cast<uint8_t>(text[i++]));
      }
    }
  }

  void AvatarCodes(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
      const uint8_t c = static_cast<uint8_t>(text[i]);
      if (c == 12) {
        attribute = 3;
        ClearScreen();
        ++i;
      } else if (c == 22) {
        if (i + 1 >= n) return;
        const uint8_t command = static_cast<uint8_t>(text[i + 1]);
        i += 2;
        if (command == 1) {
          if (i >= n) return;
          attribute = static_cast<uint8_t>(text[i++]);
        } else if (command == 2) {
          blinkOn = true;
          if (attribute < 128) attribute = static_cast<uint8_t>(attribute + 128);
        } else if (command >= 3 && command <= 6) {
          Move(1, "UDLR"[command - 3]);
        } else if (command == 7) {
          ClearToEndOfLine();
        } else if (command == 8) {
          if (i + 1 >= n) return;
          MoveTo(static_cast<uint8_t>(text[i + 1]), static_cast<uint8_t>(text[i]));
          i += 2;
        } else {
          Write(22);
          Write(command);
        }
      } else if (c == 25) {
        if (i + 2 >= n) return;
        const uint8_t character = static_cast<uint8_t>(text[i + 1]);
        const int count = static_cast<uint8_t>(text[i + 2]);
        for (int k = 0; k < count; ++k) Write(character);
        i += 3;
      } else {
        Write(c);
        ++i;
      }
    }
  }
};

}  // namespace fuzz
