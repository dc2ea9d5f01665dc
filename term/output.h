// Writing to the caller and the local screen at once: text, line ends,
// erasing typed characters, and clearing the screen.
#pragma once

#include <cstdint>
#include <string_view>

// Each character to the local console (while localOutput) and to the caller
// (while remoteOutput, for a remote caller).
void WriteText(std::string_view text);
// The text, then lineEnds line ends on each side.
void WriteLine(std::string_view text, int16_t lineEnds);
// WriteLine to the caller alone: codes for the caller's terminal.
void WriteToCaller(std::string_view text, int16_t lineEnds);
// Blanks the count characters left of the cursor, on both sides.
void EraseChars(int16_t count);
// Clears the local window and sends the emulation's clear code.
void ClearScreen();
