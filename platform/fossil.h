// The FOSSIL serial driver (INT 14h). The door makes seven calls: 04h
// initialise, 1Bh driver information, 01h transmit, 03h status, 02h receive,
// 08h flush output, 05h deinitialise. AH holds the function, DX the port
// (COM1 is 0). The Linux driver serves each COM port through the transport
// named by the setting FOSSIL_COMn: "stdio" (the default), "serial:<device>",
// "listen:<address>:<port>" (one telnet caller) or "none", and speaks the
// character set FOSSIL_CHARSET_COMn names ("cp437" or "utf8").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The information block of 1Bh names the driver's identification by a far
// pointer, which FarText reads.
#include "platform/far_pointer.h"

namespace platform {

struct FossilRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  // ES:DI, the buffer of function 1Bh.
  uint8_t* esdi = nullptr;
};

constexpr uint16_t kFossilSignature = 0x1954;

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  virtual void Interrupt(FossilRegisters& registers) = 0;
  // Transmit (01h) of each byte in turn. A driver may take them in one go
  // where that is the same to the caller; by default each is a 01h call.
  virtual void TransmitBytes(uint16_t port, const uint8_t* bytes, size_t count);
};

// INT 14h through the driver in force.
void FossilInterrupt(FossilRegisters& registers);
// 01h for each of the bytes, through the driver in force.
void FossilTransmitBytes(uint16_t port, const uint8_t* bytes, size_t count);
// Installs a driver; nullptr puts the Linux driver back. The caller keeps
// ownership.
void InstallFossilDriver(FossilDriver* driver);

// What a driver reports in the information block of function 1Bh.
struct FossilInformation {
  const char* identification = "";
  uint16_t inputSize = 0;   // receive buffer: size and bytes free
  uint16_t inputFree = 0;
  uint16_t outputSize = 0;  // transmit buffer: size and bytes free
  uint16_t outputFree = 0;
};

// Writes the information block (19 bytes: size, version 5, revision, the
// identification's far pointer as offset then segment, the buffer sizes,
// screen width and height, line settings) into buffer, at most size bytes.
// Returns the number of bytes written, the AX answer of 1Bh.
uint16_t WriteFossilInformation(const FossilInformation& information, uint8_t* buffer,
                                uint16_t size);

// The first FOSSIL_COMn setting that names no known transport, or
// FOSSIL_CHARSET_COMn setting that names no known character set, as a
// message, or empty when every setting is understood. Such a port answers as
// "none" does, or speaks code page 437.
std::string FossilSettingProblem();

}  // namespace platform
