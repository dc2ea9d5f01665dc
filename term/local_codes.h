// The local side of ANSI and AVATAR text: the caller's terminal gets every
// byte unchanged, while the local console, which understands no codes, has
// a subset of them acted on here (cursor moves, clearing, colours).
#pragma once

#include <cstdint>
#include <string_view>

// ANSI text: codes acted on locally, the whole text sent to the caller.
void WriteAnsi(std::string_view text, int16_t lineEnds);
// AVATAR/0 text: codes acted on locally, the whole text sent to the caller.
void WriteAvatar(std::string_view text, int16_t lineEnds);
// One select-graphic-rendition code on the working colours and the flags.
void ApplySgrCode(uint8_t code, uint8_t& foreground, uint8_t& background);
// Moves the local cursor count cells up (U), down (D), left (L) or right (R),
// either letter case, clamped to the screen; another letter sets BadDirection.
void MoveCursor(uint8_t count, char direction);
