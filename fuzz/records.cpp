// libFuzzer entry of the records target; the target's body and its rules are
// in fuzz/targets/records.cpp.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzRecords(data, size); }
