// The sysop's status bar: where each field lands and in which colour, the
// output window that fences it off for each status row, the scroll that
// makes room when the cursor sits where the bar goes, the move of the bar
// to another row, and the row between window and bar that nothing touches.
#include <string>
#include <vector>

#include "door/key_wait.h"
#include "door/status_line.h"
#include "tests/support/door_fixture.h"
#include "term/color.h"
#include "term/output.h"

namespace {

using door_test::DoorTest;
using door_test::MarkRow;
using door_test::RowMark;
using door_test::TextAt;
using door_test::UniformAttribute;

using StatusLine = DoorTest;

// Text written from a column in an attribute.
struct Span {
  int column;
  std::string text;
  int attribute;
};

// The status row as the spans paint it over 80 blanks in the status colour,
// later spans over earlier ones: its characters, and its attributes in
// hexadecimal, two digits a cell.
struct Row {
  std::string text;
  std::string attributes;
};

std::string HexAttributes(const std::vector<int>& attributes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int a : attributes) {
    text += kHex[(a >> 4) & 15];
    text += kHex[a & 15];
  }
  return text;
}

Row Painted(const std::vector<Span>& spans, int statusColour) {
  std::string text(80, ' ');
  std::vector<int> attributes(80, statusColour);
  for (const Span& span : spans) {
    for (size_t i = 0; i < span.text.size(); ++i) {
      const size_t column = static_cast<size_t>(span.column - 1) + i;
      text[column] = span.text[i];
      attributes[column] = span.attribute;
    }
  }
  return Row{text, HexAttributes(attributes)};
}

Row OnScreen(int row) {
  std::vector<int> attributes;
  for (int column = 1; column <= 80; ++column) attributes.push_back(platform::CellAttribute(column, row));
  return Row{TextAt(1, row, 80), HexAttributes(attributes)};
}

struct LayoutCase {
  const char* what;
  std::string name;
  std::string alias;
  int32_t comPort;
  int32_t baudRate;
  Multitasker multitasker;
  EmulationMode emulation;
  std::vector<Span> callerSpans;  // alias and name
  Span baud;
  std::string multitaskerTag;
  std::string emulationTag;
};

TEST_F(StatusLine, FieldsLandInTheirColumnsAndColours) {
  const std::string thirty = "Abcdefghijklmnopqrstuvwxyz0123";
  const std::string otherThirty = "Zyxwvutsrqponmlkjihgfedcba9876";
  const LayoutCase cases[] = {
      {"alias equal to the name but for case", "Bob Smith", "bob smith", 0, 0, Multitasker::None,
       EmulationMode::Ansi, {{2, "Bob Smith", 30}}, {49, "Local", 25}, "    ", "Ansi"},
      {"alias of its own", "Robert Smith", "Bob", 0, 0, Multitasker::None, EmulationMode::Ansi,
       {{2, "Bob  ", 31}, {7, "Robert Smith", 30}}, {49, "Local", 25}, "    ", "Ansi"},
      {"name of 30 characters", thirty, thirty, 0, 0, Multitasker::None, EmulationMode::Plain,
       {{2, thirty.substr(0, 21), 30}}, {49, "Local", 25}, "    ", "Mono"},
      {"long alias and long name under the multitasker tag", otherThirty, thirty, 0, 0,
       Multitasker::DESQview, EmulationMode::Avatar,
       {{2, thirty.substr(0, 21) + "  ", 31}, {25, otherThirty.substr(0, 21), 30}},
       {49, "Local", 25}, "  DV", "Avt0"},
      {"4-digit speed", "Bob Smith", "Bob Smith", 1, 2400, Multitasker::OS2, EmulationMode::Ansi,
       {{2, "Bob Smith", 30}}, {50, "2400", 25}, "OS/2", "Ansi"},
      {"5-digit speed", "Bob Smith", "Bob Smith", 1, 14400, Multitasker::Windows, EmulationMode::Plain,
       {{2, "Bob Smith", 30}}, {49, "14400", 25}, " Win", "Mono"},
      {"6-digit speed", "Bob Smith", "Bob Smith", 1, 115200, Multitasker::None, EmulationMode::Avatar,
       {{2, "Bob Smith", 30}}, {48, "115200", 25}, "    ", "Avt0"},
  };
  for (bool monochrome : {false, true}) {
    for (const LayoutCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (monochrome ? ", monochrome" : ", colour"));
      platform::ResetConsole();
      platform::SetBiosAnswers(monochrome ? platform::kVideoModeMonoText : platform::kVideoModeColorText, 0);
      InitDoorSession();
      doorSession.multitasker = c.multitasker;
      StartLink(c.comPort, c.baudRate, c.name, c.alias, 3600, c.emulation, 25);

      std::vector<Span> spans = c.callerSpans;
      spans.push_back({61, "KP:      TL: ", 25});
      spans.push_back({44, c.multitaskerTag, 25});
      spans.push_back({55, c.emulationTag, 25});
      spans.push_back(c.baud);
      if (monochrome) {
        for (Span& span : spans) span.attribute = 112;
      }
      const Row expected = Painted(spans, monochrome ? 112 : 27);
      const Row shown = OnScreen(25);
      EXPECT_EQ(shown.text, expected.text);
      EXPECT_EQ(shown.attributes, expected.attributes);
    }
  }
}

TEST_F(StatusLine, CountersOnAMonochromeDisplayAreBlackOnLightGreyToo) {
  platform::SetBiosAnswers(platform::kVideoModeMonoText, 0);
  InitDoorSession();
  StartLocal();
  clock.Advance(130);  // the inactivity counter in its warning colour
  int keyTests = 0;
  Row afterFirstTurn;
  console.onIdle = [&] {
    if (++keyTests == 2) {
      afterFirstTurn = OnScreen(25);
      console.PushKey('k');
    }
  };
  ASSERT_EQ(WaitKey(), 'k');
  EXPECT_EQ(afterFirstTurn.text.substr(64, 4), "2:10");
  EXPECT_EQ(afterFirstTurn.attributes, HexAttributes(std::vector<int>(80, 112)));
  EXPECT_EQ(UniformAttribute(1, 25, 80), 112);
}

TEST_F(StatusLine, OutputWindowForEachStatusRow) {
  const struct {
    int statusRow;
    int top;
    int bottom;
  } cases[] = {
      {0, 1, 25},  {1, 3, 25},   {2, 4, 25},   {3, 5, 25},   {7, 9, 25},
      {10, 12, 25}, {11, 1, 9},  {12, 1, 10},  {24, 1, 22},  {25, 1, 23},
      {26, 6, 18}, {100, 6, 18}, {255, 6, 18},  // a window set before stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusRow);
    platform::ResetConsole();
    InitDoorSession();
    platform::SetWindow(1, 6, 80, 18);
    platform::SetCursor(4, 3);
    StartLocal(EmulationMode::Ansi, static_cast<uint8_t>(c.statusRow));
    EXPECT_EQ(platform::WindowLeft(), 1);
    EXPECT_EQ(platform::WindowRight(), 80);
    EXPECT_EQ(platform::WindowTop(), c.top);
    EXPECT_EQ(platform::WindowBottom(), c.bottom);
    // The cursor keeps its place inside the window.
    EXPECT_EQ(platform::CursorColumn(), 4);
    EXPECT_EQ(platform::CursorRow(), 3);
    for (int row = 1; row <= 25; ++row) {
      const bool bar = row == c.statusRow;
      EXPECT_EQ(TextAt(61, row, 3) == "KP:", bar) << "row " << row;
      if (!bar) {
        EXPECT_EQ(platform::ScreenRowText(row), "") << "row " << row;
      }
    }
  }
}

// The cursor sits at or below the bar's row when the bar is first drawn for
// row 25: LF, CR, LF in the whole screen make room, scrolling as often as
// they reach the bottom, and the cursor goes back two rows in its column.
TEST_F(StatusLine, CursorOnTheBarsRowScrollsTheScreenFirst) {
  const struct {
    int cursorRow;
    int linesScrolled;
    int cursorRowAfter;
  } cases[] = {{22, 0, 22}, {23, 0, 23}, {24, 1, 22}, {25, 2, 23}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursorRow);
    platform::ResetConsole();
    InitDoorSession();
    for (int row = 1; row <= 25; ++row) MarkRow(row);
    platform::SetCursor(7, c.cursorRow);
    StartLocal();
    for (int row = 1; row <= 24; ++row) {
      const int from = row + c.linesScrolled;
      EXPECT_EQ(platform::ScreenRowText(row), from <= 25 ? RowMark(from) : "") << "row " << row;
    }
    EXPECT_EQ(TextAt(2, 25, 9), "Bob Smith");
    EXPECT_EQ(platform::CurrentScreen().cursorColumn, 7);
    EXPECT_EQ(platform::CurrentScreen().cursorRow, c.cursorRowAfter);
    EXPECT_EQ(platform::WindowBottom(), 23);
  }
}

TEST_F(StatusLine, RemoteStartScrollsOnlyOnceThoughTheBarIsDrawnTwice) {
  for (int row = 1; row <= 25; ++row) MarkRow(row);
  platform::SetCursor(3, 25);
  StartRemote();
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(platform::ScreenRowText(row), RowMark(row + 2));
  EXPECT_EQ(platform::ScreenRowText(24), "");
  EXPECT_EQ(platform::CurrentScreen().cursorRow, 23);
  EXPECT_EQ(platform::CurrentScreen().cursorColumn, 3);
}

TEST_F(StatusLine, MovingTheBarBlanksItsOldRowAtTheNextOperation) {
  StartLocal();
  doorSession.statusRow = 1;
  EXPECT_EQ(TextAt(61, 25, 3), "KP:") << "nothing changes before the next operation";

  WriteText("");
  EXPECT_EQ(platform::ScreenRowText(25), "");
  EXPECT_EQ(UniformAttribute(1, 25, 80), 7);
  EXPECT_EQ(TextAt(2, 1, 9), "Bob Smith");
  EXPECT_EQ(TextAt(61, 1, 3), "KP:");
  EXPECT_EQ(platform::WindowTop(), 3);
  EXPECT_EQ(platform::WindowBottom(), 25);
  EXPECT_EQ(doorSession.statusRowShown, 1);

  console.PushKey('k');
  ASSERT_EQ(WaitKey(), 'k');
  EXPECT_EQ(TextAt(65, 1, 4), "0:00");
  EXPECT_EQ(TextAt(74, 1, 6), "60:00 ");
  EXPECT_EQ(platform::ScreenRowText(25), "") << "the counters follow the bar";
}

TEST_F(StatusLine, NoBarLeavesEveryRowToTheOutput) {
  StartLocal(EmulationMode::Ansi, 0);
  console.PushKey('k');
  ASSERT_EQ(WaitKey(), 'k');
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(platform::ScreenRowText(row), "") << "row " << row;
  for (int line = 0; line < 30; ++line) WriteLine("line " + std::to_string(line), 1);
  EXPECT_EQ(platform::ScreenRowText(24), "line 29") << "the whole screen scrolls";
}

// Row 24 keeps what it showed when the window was set, through the remote
// start-up texts, a screenful of output and more, clearing and the counters.
TEST_F(StatusLine, RowBetweenWindowAndBarIsNeverWritten) {
  MarkRow(24);
  StartRemote();
  for (int line = 0; line < 40; ++line) WriteLine("output line " + std::to_string(line), 1);
  SetColor(0x1F);
  WriteText(std::string(200, '#'));
  EraseChars(50);
  ClearScreen();
  WriteLine("after the clear", 30);
  fossil.QueueInput("k");
  clock.Advance(125);
  ASSERT_EQ(WaitKey(), 'k');
  EXPECT_EQ(platform::ScreenRowText(24), RowMark(24));
  EXPECT_EQ(UniformAttribute(1, 24, 80), 5);
}

TEST_F(StatusLine, PutTextWritesCellsStraightAndStopsAtTheScreensEnd) {
  struct Cells {
    int column;
    int row;
    std::string text;
  };
  const struct {
    int column;
    int row;
    std::string text;
    std::vector<Cells> written;
  } cases[] = {
      {78, 3, "abcdef", {{78, 3, "abc"}, {1, 4, "def"}}},  // on into the next row
      {79, 25, "wxyz", {{79, 25, "wx"}}},                  // nothing past the last cell
      {80, 24, "12", {{80, 24, "1"}, {1, 25, "2"}}},
      {1, 10, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    platform::ResetConsole();
    platform::SetWindow(10, 5, 40, 12);
    platform::SetCursor(3, 2);
    platform::SetTextAttribute(0x17);
    PutText(static_cast<uint8_t>(c.column), static_cast<uint8_t>(c.row), c.text, 0x4E);
    int written = 0;
    for (const Cells& cells : c.written) {
      const int count = static_cast<int>(cells.text.size());
      EXPECT_EQ(TextAt(cells.column, cells.row, count), cells.text);
      EXPECT_EQ(UniformAttribute(cells.column, cells.row, count), 0x4E);
      written += count;
    }
    int changed = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) changed += platform::CellAttribute(column, row) != 7;
    }
    EXPECT_EQ(changed, written) << "no other cell is written";
    // Neither the cursor, nor the window, nor the console's attribute moves.
    EXPECT_EQ(platform::CursorColumn(), 3);
    EXPECT_EQ(platform::CursorRow(), 2);
    EXPECT_EQ(platform::WindowLeft(), 10);
    EXPECT_EQ(platform::WindowTop(), 5);
    EXPECT_EQ(platform::TextAttribute(), 0x17);
  }
}

}  // namespace
