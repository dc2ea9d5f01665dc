// The prepared screens: a display file picked by the caller's emulation,
// with the plain files as the fallback, shown to both sides.
#pragma once

#include <cstdint>
#include <string_view>

// The kinds of display file, numbered like the emulations.
enum class DisplayKind : uint8_t { Plain = 0, Ansi = 1, Avatar = 2 };

// Shows name (its extension, if any, dropped) as .ANS, .AVT, .ASC or .MSG
// by the caller's emulation; status is FileNotFound when none could be opened.
void DisplayFile(std::string_view name);
// Shows one file, cut into pieces at its line ends, with the writer of kind.
void DisplayFileAs(std::string_view fileName, DisplayKind kind);
