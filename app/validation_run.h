// The body of the door: configuration, title, the sysop's editor, the merge
// of delivered lists, the subscription ID, its log line, its lookup, the
// account upgrade and the result screen.
#pragma once

#include <string_view>

// One pass of the validation, from the configuration to the result screen.
void RunValidation();
// True when a file (not a directory or volume label) of that name exists.
bool FileExists(std::string_view name);
