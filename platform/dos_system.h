// The operating system's process services: its version (INT 21h function
// 30h), the command line, and the end of the process with an exit code.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct DosVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
};

// The Linux answer is below 10: not OS/2.
DosVersion GetDosVersion();

// The command line as the program was started.
void SetCommandLine(int argc, char** argv);
int ArgumentCount();              // not counting the program itself
std::string Argument(int number);  // 1 to ArgumentCount(); else empty

// Ends the process with the exit code, without running anything else.
[[noreturn]] void EndProcess(uint8_t code);

}  // namespace platform
