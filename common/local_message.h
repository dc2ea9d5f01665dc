// Messages for the sysop alone: written on the local console, never sent to
// the caller, while the echo of local messages is on, so that a headless
// console also passes them to standard error, where a BBS's log or a shell
// still sees them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

// Where a local message's line begins.
enum class MessageStart : uint8_t {
  AtCursor,      // where the cursor stands
  OwnLine,       // a line end first, unless the cursor is at a line's start
  AfterLineEnd,  // a line end first, wherever the cursor stands
};

// Writes the text and a line end on the local console.
void WriteLocalMessage(std::string_view text, MessageStart start = MessageStart::AtCursor);

// A message of its own line for the sysop, written before the caller's first
// screen is drawn. That screen's clear would wipe it from the sysop's screen
// at once, so it is kept and written again below the screen by
// RepeatEarlyNotices; once that has run, it is an ordinary local message.
void WriteEarlyNotice(std::string_view text);
// Writes the kept notices again where the console shows a screen (a
// headless console passed them to standard error already), and keeps none
// from then on.
void RepeatEarlyNotices();

// Runs write() with the echo of local messages on, and turns it off after:
// for a message that also goes to the caller through the terminal output and
// must still reach standard error when the console is headless.
template <typename Write>
void WithLocalMessageEcho(Write write) {
  platform::SetLocalMessageEcho(true);
  write();
  platform::SetLocalMessageEcho(false);
}
