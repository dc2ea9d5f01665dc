// Colours: the local console's attribute, and ANSI or AVATAR/0 codes to the
// caller by the caller's emulation.
#pragma once

#include <cstdint>

// Sets the colour from a text attribute byte (bit 7 blinking).
void SetColor(uint8_t attribute);
// Keeps the background, sets the foreground (ends blinking).
void SetForeground(uint8_t color);
// Keeps the foreground and blinking, sets the background.
void SetBackground(uint8_t color);
