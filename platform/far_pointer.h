// Far pointers to driver texts. A driver hands the door a segment and an
// offset, as it did in real memory (the identification in the information
// block of FOSSIL function 1Bh); here the segment names an entry of a small
// table of texts and the offset counts into that text.
#pragma once

#include <cstdint>

namespace platform {

// Reads a zero-ended text at a far pointer (segment, offset) that a driver
// handed out. An unknown pointer reads as the empty text.
const char* FarText(uint16_t segment, uint16_t offset);
// Gives a zero-ended text a far pointer that FarText resolves; the text must
// outlive its use. For drivers.
void MakeFarPointer(const char* text, uint16_t& segment, uint16_t& offset);

}  // namespace platform
