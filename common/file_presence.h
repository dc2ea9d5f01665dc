// Whether a name stands for something on disk. Both ask the file service
// for the name's attributes, relative to the current directory; they differ
// in what counts.
#pragma once

#include <string_view>

// True when the name is a file: not a directory and not a volume label.
// Read-only, hidden and system files count.
bool FileExists(std::string_view name);

// True when the name stands for anything at all, a directory included: a
// backup, journal or delivered list in the way of what an operation is about
// to do, whatever it is.
bool NameExists(std::string_view name);
