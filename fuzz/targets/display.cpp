// A display file of any bytes, shown plain, as ANSI and as AVATAR to a
// remote caller on a started session without a status line. For each kind:
//   - the caller receives every byte of the file once, in order, except
//     that a line end the display found (CR LF or LF CR) goes out as CR LF;
//   - the file is cut into exactly the pieces that the reference below
//     works out on the whole file (seen through the display line filter),
//     and each piece goes out followed by CR LF when it ended at a line end;
//   - the local screen (every cell, the cursor, the attribute, and the
//     interpretation's blink, bold and saved position) ends as the reference
//     console shows the same pieces;
//   - the local cursor never leaves the window (checked at every change of
//     the screen by the watched console), and the door session stays Ok.
#include <string>
#include <string_view>
#include <vector>

#include "door/door_session.h"
#include "door/link.h"
#include "fuzz/targets/reference_console.h"
#include "fuzz/targets/stand_ins.h"
#include "fuzz/targets/support.h"
#include "fuzz/targets/targets.h"
#include "platform/console.h"
#include "term/display_file.h"

namespace display_fuzz {

constexpr size_t kPieceLength = 255;
constexpr size_t kKeptOfFullPiece = 199;  // a full piece splits at its 200th character

bool IsLineEndPair(char first, char second) {
  return (first == '\r' && second == '\n') || (first == '\n' && second == '\r');
}

// True when a code starts at tail[i] and has its next character in the tail.
bool CodeStartsAt(const std::string& tail, size_t i, DisplayKind kind) {
  if (i + 1 >= tail.size()) return false;
  const unsigned char c = static_cast<unsigned char>(tail[i]);
  const unsigned char next = static_cast<unsigned char>(tail[i + 1]);
  if (kind == DisplayKind::Ansi) return c == 27 && next == '[';
  return c == 22 && next >= 1 && next <= 8;
}

// One piece of the file and whether it ended at a line end.
struct Piece {
  std::string text;
  bool lineEnd = false;
};

// The pieces of the file. Each piece starts with what the last one carried
// and takes bytes until it ends at a line end or holds 255 characters. A
// line end is the last two characters of the piece being a line end pair,
// except in AVATAR when the character two before the pair is 22 (the pair
// is then a code's operands). A full ANSI or AVATAR piece keeps 199
// characters and then the rest of its tail up to the first code that
// starts there, which begins the next piece.
std::vector<Piece> Pieces(const std::string& file, DisplayKind kind) {
  std::vector<Piece> pieces;
  std::string carry;
  size_t next = 0;
  do {
    Piece piece{carry, false};
    std::string& text = piece.text;
    carry.clear();
    while (next < file.size() && !piece.lineEnd && text.size() < kPieceLength) {
      text += file[next++];
      const size_t n = text.size();
      piece.lineEnd = n >= 2 && IsLineEndPair(text[n - 2], text[n - 1]) &&
                      !(kind == DisplayKind::Avatar && n >= 4 && text[n - 4] == 22);
    }
    if (piece.lineEnd) text.resize(text.size() - 2);
    if (text.size() == kPieceLength && kind != DisplayKind::Plain) {
      const std::string tail = text.substr(kKeptOfFullPiece);
      text.resize(kKeptOfFullPiece);
      size_t i = 0;
      while (i < tail.size() && !CodeStartsAt(tail, i, kind)) ++i;
      text += tail.substr(0, i);
      carry = tail.substr(i);
    }
    pieces.push_back(piece);
  } while (next < file.size() || !carry.empty());
  return pieces;
}

// Every piece handed to the display line filter, in order.
std::vector<std::string>& FilteredPieces() {
  static std::vector<std::string> pieces;
  return pieces;
}

// A display line filter that keeps a copy of each piece and changes none.
std::string RecordPiece(std::string_view piece) {
  FilteredPieces().emplace_back(piece);
  return std::string(piece);
}

// The rule that holds without knowing where the pieces fall: the same bytes
// in the same places, but for LF CR pairs that went out as CR LF.
bool SameBytesButLineEnds(const std::string& file, const std::string& received) {
  if (file.size() != received.size()) return false;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == received[i]) continue;
    if (i + 1 < file.size() && file[i] == '\n' && file[i + 1] == '\r' && received[i] == '\r' &&
        received[i + 1] == '\n') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

EmulationMode EmulationOf(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::Plain: return EmulationMode::Plain;
    case DisplayKind::Ansi: return EmulationMode::Ansi;
    case DisplayKind::Avatar: return EmulationMode::Avatar;
  }
  return EmulationMode::Plain;
}

// The reference console as the door's console and door session are now.
fuzz::ReferenceConsole ConsoleAsItIs() {
  fuzz::ReferenceConsole console;
  const platform::Screen& screen = platform::CurrentScreen();
  for (int row = 0; row < platform::kScreenRows; ++row) {
    for (int column = 0; column < platform::kScreenColumns; ++column) {
      const platform::ScreenCell& cell = screen.cells[row * platform::kScreenColumns + column];
      console.cells[row][column] = {cell.character, cell.attribute};
    }
  }
  console.column = screen.cursorColumn;
  console.row = screen.cursorRow;
  console.attribute = platform::TextAttribute();
  console.blinkOn = doorSession.blinkOn;
  console.boldOn = doorSession.boldOn;
  console.savedColumn = doorSession.savedColumn;
  console.savedRow = doorSession.savedRow;
  console.localBell = doorSession.localBell;
  return console;
}

// The door's local screen and interpretation state match the reference.
void CheckLocalSide(const fuzz::ReferenceConsole& expected) {
  const fuzz::ReferenceConsole shown = ConsoleAsItIs();
  for (int row = 0; row < platform::kScreenRows; ++row) {
    for (int column = 0; column < platform::kScreenColumns; ++column) {
      FUZZ_CHECK(shown.cells[row][column].character == expected.cells[row][column].character);
      FUZZ_CHECK(shown.cells[row][column].attribute == expected.cells[row][column].attribute);
    }
  }
  FUZZ_CHECK(shown.column == expected.column && shown.row == expected.row);
  FUZZ_CHECK(shown.attribute == expected.attribute);
  FUZZ_CHECK(shown.blinkOn == expected.blinkOn && shown.boldOn == expected.boldOn);
  FUZZ_CHECK(shown.savedColumn == expected.savedColumn && shown.savedRow == expected.savedRow);
}

void ShowAndCheck(const std::string& name, const std::string& file, DisplayKind kind) {
  fuzz::StandIns& standIns = fuzz::SessionStandIns();
  standIns.Renew();
  InitDoorSession();
  StartLink(1, 38400, "CALLER", "CALLER", 3600, EmulationOf(kind), 0);
  FUZZ_CHECK(doorSession.status == SessionStatus::Ok && doorSession.online);
  standIns.Fossil().ClearRecord();
  fuzz::ReferenceConsole local = ConsoleAsItIs();

  FilteredPieces().clear();
  doorSession.hooks.displayLineFilter = RecordPiece;
  DisplayFileAs(name, kind);
  FUZZ_CHECK(doorSession.status == SessionStatus::Ok);
  const std::string& received = standIns.Fossil().transmitted;
  FUZZ_CHECK(SameBytesButLineEnds(file, received));

  const std::vector<Piece> pieces = Pieces(file, kind);
  FUZZ_CHECK(FilteredPieces().size() == pieces.size());
  std::string expected;
  for (size_t i = 0; i < pieces.size(); ++i) {
    FUZZ_CHECK(FilteredPieces()[i] == pieces[i].text);
    FUZZ_CHECK(pieces[i].text.size() <= kPieceLength);
    expected += pieces[i].text;
    if (pieces[i].lineEnd) expected += "\r\n";
    switch (kind) {
      case DisplayKind::Plain: local.Plain(pieces[i].text, pieces[i].lineEnd); break;
      case DisplayKind::Ansi: local.Ansi(pieces[i].text, pieces[i].lineEnd); break;
      case DisplayKind::Avatar: local.Avatar(pieces[i].text, pieces[i].lineEnd); break;
    }
  }
  FUZZ_CHECK(received == expected);
  CheckLocalSide(local);
  FUZZ_CHECK(platform::WindowLeft() == 1 && platform::WindowTop() == 1);
  FUZZ_CHECK(platform::WindowRight() == 80 && platform::WindowBottom() == 25);
  FUZZ_CHECK(platform::CursorColumn() >= 1 && platform::CursorColumn() <= 80);
  FUZZ_CHECK(platform::CursorRow() >= 1 && platform::CursorRow() <= 25);
}

}  // namespace display_fuzz

int FuzzDisplay(const uint8_t* data, size_t size) {
  using namespace display_fuzz;
  fuzz::PrepareProcess();
  const std::string name = fuzz::ScratchDirectory() + "SCREEN.TXT";
  const std::string file(reinterpret_cast<const char*>(data), size);
  fuzz::WriteHostFile(name, file);
  ShowAndCheck(name, file, DisplayKind::Plain);
  ShowAndCheck(name, file, DisplayKind::Ansi);
  ShowAndCheck(name, file, DisplayKind::Avatar);
  return 0;
}
