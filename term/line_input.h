// The door's line editor: the caller or the sysop types a bounded line with
// a few editing keys; every accepted key is echoed at once on both sides.
#pragma once

#include <cstdint>
#include <string>

// Reads a line of at most maxLength (1 to 80) characters; upperCase turns
// a-z into A-Z as they are typed. Returns the line without its CR.
std::string InputLine(uint16_t maxLength, bool upperCase);
