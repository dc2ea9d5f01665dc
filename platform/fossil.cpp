// The FOSSIL driver in force, and the information block of function 1Bh
// that every driver reports in the same layout. The Linux driver answers
// when no other is installed (platform/linux/fossil_driver.h).
#include "platform/fossil.h"

#include <algorithm>

#include "platform/far_pointer.h"
#include "platform/linux/fossil_driver.h"

namespace platform {

namespace {

FossilDriver* installedDriver = nullptr;

// The driver that answers a call now.
FossilDriver& DriverInForce() { return installedDriver != nullptr ? *installedDriver : SystemFossilDriver(); }

// Stores a 16-bit value low byte first, as the old machine did.
void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void FossilInterrupt(FossilRegisters& registers) { DriverInForce().Interrupt(registers); }

void FossilDriver::TransmitBytes(uint16_t port, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    FossilRegisters registers;
    registers.ax = static_cast<uint16_t>(0x0100 | bytes[i]);
    registers.dx = port;
    Interrupt(registers);
  }
}

void FossilTransmitBytes(uint16_t port, const uint8_t* bytes, size_t count) {
  DriverInForce().TransmitBytes(port, bytes, count);
}

void InstallFossilDriver(FossilDriver* driver) { installedDriver = driver; }

uint16_t WriteFossilInformation(const FossilInformation& information, uint8_t* buffer,
                                uint16_t size) {
  constexpr uint16_t kBlockSize = 19;
  constexpr uint8_t kFossilLevel = 5;  // the FOSSIL revision this driver follows
  constexpr uint8_t kRevision = 1;
  constexpr uint8_t kScreenWidth = 80;
  constexpr uint8_t kScreenHeight = 25;
  // 38400 bit/s, 8 data bits, no parity, 1 stop bit: a Linux link has no
  // line speed of its own, so it reports a fast line.
  constexpr uint8_t kLineSettings = 0x23;

  uint8_t block[kBlockSize] = {};
  uint16_t segment = 0;
  uint16_t offset = 0;
  MakeFarPointer(information.identification, segment, offset);
  PutWord(block + 0, kBlockSize);
  block[2] = kFossilLevel;
  block[3] = kRevision;
  PutWord(block + 4, offset);
  PutWord(block + 6, segment);
  PutWord(block + 8, information.inputSize);
  PutWord(block + 10, information.inputFree);
  PutWord(block + 12, information.outputSize);
  PutWord(block + 14, information.outputFree);
  block[16] = kScreenWidth;
  block[17] = kScreenHeight;
  block[18] = kLineSettings;
  if (buffer == nullptr) return 0;
  uint16_t count = std::min(size, kBlockSize);
  std::copy(block, block + count, buffer);
  return count;
}

}  // namespace platform
