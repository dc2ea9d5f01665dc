// libFuzzer entry of the drop_file target; the target's body and its rules are
// in fuzz/targets/drop_file.cpp.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDropFile(data, size); }
