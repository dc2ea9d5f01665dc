// The process's standard descriptors. A host may start the door with one of
// 0, 1 and 2 closed; the next file the door opened would then take that
// number, and whatever is written to standard output or standard error
// (a report, a message) would land in that file.
#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called
// first thing at program start, before any file is opened.
void OpenClosedStandardDescriptors();

}  // namespace platform
