// The failures of the Linux file service: the DOS error for each errno that
// a file call meets, and the record of the last failure, with the host path
// it was about and the system's cause, for the sysop's report
// (LastFileFailure in dos_files.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A call begins, about the host path.
void Calling(const std::string& path);
// The host path of the call in progress.
const std::string& CallingPath();

// Notes a failure of the call in progress; answers the error.
uint16_t Refused(uint16_t error, std::string cause);

// The DOS error for an errno; otherwise is the answer for one not in the table.
uint16_t DosErrorFor(int error, uint16_t otherwise);

// The DOS error for an errno met while handling a named file: a missing
// file is error 2 when its directory exists, else 3.
uint16_t DosErrorForName(int error, const std::string& hostPath);

}  // namespace platform
