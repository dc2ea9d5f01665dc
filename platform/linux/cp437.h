// Code page 437, the PC's character set, and its meeting with UTF-8: the
// glyph of every byte for drawing on a Unicode terminal, the way back for
// keys typed as UTF-8, and plain UTF-8 lines made of console text.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The Unicode code point that the PC screen shows for a byte. Byte 0 shows as
// a blank; 1 to 31 and 127 are the screen's symbol glyphs, not controls.
char32_t Cp437CodePoint(uint8_t character);

// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// Appends the UTF-8 form of a byte's screen glyph.
void AppendCp437Glyph(std::string& out, uint8_t character);

// The byte 128 to 255 whose glyph is this code point, or -1 when none is:
// a key typed as a UTF-8 character of the upper half.
int Cp437UpperHalfByte(char32_t codePoint);

// Turns console text into plain UTF-8 lines for a terminal or a log: glyphs
// of the upper half become UTF-8, CR and LF become line ends ("\n"), every
// other control code (BEL, ESC included) is dropped. A CR that is not
// followed by LF still ends the line, so no text is lost to overwriting.
class PlainLineFilter {
 public:
  // Appends what the console character turns into.
  void Put(uint8_t character, std::string& out);
  // Appends a line end when a line has been begun (or a CR is pending).
  void FinishLine(std::string& out);
  // True when text has been written since the last line end.
  bool MidLine() const { return midLine_ || carriageReturn_; }

 private:
  bool carriageReturn_ = false;  // a CR waits to see whether LF follows
  bool midLine_ = false;         // glyphs written since the last line end
};

}  // namespace platform
