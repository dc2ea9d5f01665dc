// The body of the door: configuration, title, the sysop's editor, the merge
// of delivered lists, the subscription ID, its log line, its lookup, the
// account upgrade and the result screen.
#pragma once

// One pass of the validation, from the configuration to the result screen.
void RunValidation();
