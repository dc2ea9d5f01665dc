// The door's questions: one key out of a set, yes or no with Yes as the
// default, a fixed-width field in white on blue, and a number typed into one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Waits for a key in keySet (keys upper-cased first); echo writes it with a
// line end.
char ReadKeyFromSet(std::string_view keySet, bool echo);
// Asks the question; Y or Enter is yes, N is no; the answer is written out.
bool AskYesNo(std::string_view question);
// A field of width (1 to 80) cells: the typed text, upper-cased.
std::string ReadField(uint8_t width);
// The text as a number, kept to its low 16 bits; 0 when it is no number.
int16_t FieldNumber(std::string_view text);
