// The bytes that bring the sysop's terminal to the in-memory screen: the
// room and the corner that a layout makes, the cells that changed since the
// last drawing, and the cursor's leaving at the end.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/linux/terminal_layout.h"

namespace platform {

// What the terminal shows, as the drawings left it.
struct TerminalPicture {
  Screen shown;               // what the terminal shows, by screen cell
  bool redrawAll = true;      // the terminal's picture is not known
  long long noteUntilMs = 0;  // the size note is shown until then
  bool noteShown = false;
  int cursorRow = 0;  // the terminal cursor after the last drawing
  int cursorColumn = 0;
};

// The bytes that make room for the view where placement puts it and save
// its top left corner, in plain colours.
std::string LayOutBytes(ViewPlacement placement, const TerminalLayout& layout);
// Builds in out the bytes that bring the terminal from picture to screen,
// with the size note while it is due at nowMs; out is empty when nothing
// changed. The picture then holds what the terminal shows, and the layout
// the first row above the status line for the window as it stands.
void DrawChangedCells(const Screen& screen, long long nowMs, TerminalLayout& layout, TerminalPicture& picture,
                      std::string& out);
// The bytes that put the cursor on the line below the last row in use of
// the picture, in plain colours.
std::string LeaveViewBytes(const TerminalLayout& layout, const TerminalPicture& picture);

}  // namespace platform
