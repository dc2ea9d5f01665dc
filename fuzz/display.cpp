// libFuzzer entry of the display target; the target's body and its rules are
// in fuzz/targets/display.cpp.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDisplay(data, size); }
