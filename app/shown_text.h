// Bytes from the door's files as the sysop's tools print them. A list, a
// drop file or the log may hold any byte; none of them may reach a terminal
// as a control code, or break the JSON a script reads.
#pragma once

#include <string>
#include <string_view>

// For plain text: printable ASCII as it is (the backslashes of DOS paths
// too), every other byte (controls, DEL, the upper half) as "\xNN".
std::string ShownBytes(std::string_view bytes);

// A JSON string, quotes included: '"' and '\' escaped, every byte below 32,
// DEL and every byte of the upper half as "\u00NN" of its value, so that a
// script gets the file's bytes back. With keepUtf8 (for Linux paths, which
// are UTF-8) a well-formed UTF-8 sequence stays as it is.
std::string JsonString(std::string_view bytes, bool keepUtf8 = false);
