// The sysop's status bar on the local screen: the caller's name and alias,
// the speed, the multitasker and the emulation, and the two counters that
// the key wait fills in. The rest of the screen is fenced off as the output
// window so that the door's output never scrolls over the bar.
#pragma once

#include <cstdint>
#include <string_view>

// Draws the fixed part of the bar and sets the output window for statusRow.
void DrawStatusLine();

// Writes text straight into the screen memory from (column, row), counted
// from 1, each character with the attribute. The cursor, the window and the
// console's attribute are not touched; cells past the screen's end are not
// written.
void PutText(uint8_t column, uint8_t row, std::string_view text, uint8_t attribute);

// Writes the time-left counter on the bar's row from column 74, padded with
// blanks to 6 characters. A longer text runs on to column 80; a shorter one
// gives column 80 back to the bar, so that no digit of an earlier, longer
// value is left standing after it.
void PutTimeLeft(uint8_t row, std::string_view text, uint8_t attribute);
