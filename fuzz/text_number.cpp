// libFuzzer entry of the text_number target; the target's body and its rules are
// in fuzz/targets/text_number.cpp.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzTextNumber(data, size); }
