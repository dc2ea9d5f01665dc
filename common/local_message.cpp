// Messages for the sysop alone.
#include "common/local_message.h"

// Writes one local console line with the echo on throughout, first ending a half-written line when
// start asks.
void WriteLocalMessage(std::string_view text, MessageStart start) {
  WithLocalMessageEcho([&] {
    if (start == MessageStart::AfterLineEnd || (start == MessageStart::OwnLine && platform::CursorColumn() != 1)) {
      platform::ConsoleNewLine();
    }
    platform::ConsoleWriteText(text);
    platform::ConsoleNewLine();
  });
}
