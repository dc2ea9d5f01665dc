// The text screen memory: 80x25 cells of a character byte and an attribute
// byte at segment B800h (colour) or B000h (monochrome). Both segments are the
// console's one screen.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint16_t kColorTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr int kScreenCells = 80 * 25;

// Writes one cell (number row * 80 + column, counted from 0) of the text
// buffer at the segment; cells past the end are not written.
void WriteScreenMemory(uint16_t segment, int cell, uint8_t character, uint8_t attribute);

}  // namespace platform
