// Whether what follows a list's length before a merge is that merge's own
// work: the delivered list's lines, as a merge writes them. An undo cuts
// the list back only then, so that it never takes away lines that another
// node wrote after a length this node saw wrongly (a network file system
// whose client was behind).
#pragma once

#include <cstdint>
#include <string>

// Compares the list's lines from `from` on with the delivered list's lines
// from its start: each must be the same line, read as the door's text files
// read lines (any line end, a Ctrl-Z ends the data, a byte-order mark at the
// start of the delivered list passed over, a line longer than 255
// characters compared on its first 255), save that the first may be the
// empty end of a last line the merge closed, and the last one may be a line
// cut short. `same` is false when a line differs or the list goes on beyond
// the delivered lines. Answers the file service's error, if any; never stops
// the program.
uint16_t TailIsDelivered(const std::string& list, uint32_t from, const std::string& delivered, bool& same);
