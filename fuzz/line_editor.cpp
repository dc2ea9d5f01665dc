// libFuzzer entry of the line_editor target; the target's body and its rules are
// in fuzz/targets/line_editor.cpp.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzLineEditor(data, size); }
