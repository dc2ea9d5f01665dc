// The DOOR.SYS reader: who the caller is and how the caller is connected.
#pragma once

#include <string_view>

// Reads DOOR.SYS from the directory (a text that already ends with its
// separator, or empty for the current directory) into the door session.
// status becomes FileNotFound when the file cannot be opened.
void ReadDropFile(std::string_view directory);
