// The text buffers at B800h and B000h are both the console's one screen.
#include "platform/screen_memory.h"

#include "platform/console.h"

namespace platform {

void WriteScreenMemory(uint16_t segment, int cell, uint8_t character, uint8_t attribute) {
  if (segment != kColorTextSegment && segment != kMonoTextSegment) return;
  PutScreenCell(cell, character, attribute);
}

}  // namespace platform
