// libFuzzer entry of the id_lists target; the target's body and its rules are
// in fuzz/targets/id_lists.cpp.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzIdLists(data, size); }
