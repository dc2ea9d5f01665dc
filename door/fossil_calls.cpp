// The FOSSIL calls, made through the platform's INT 14h.
#include "door/fossil_calls.h"

#include "platform/fossil.h"

namespace {

// Makes one call with AH = function and DX = port; AL and the rest as given.
platform::FossilRegisters Call(uint8_t function, int port, uint8_t al = 0) {
  platform::FossilRegisters r;
  r.ax = static_cast<uint16_t>(function << 8 | al);
  r.dx = static_cast<uint16_t>(port);
  platform::FossilInterrupt(r);
  return r;
}

}  // namespace

bool FossilInitialize(int port) { return Call(0x04, port).ax == platform::kFossilSignature; }

std::string FossilDriverName(int port) {
  uint8_t info[100] = {};
  platform::FossilRegisters r;
  r.ax = 0x1B00;
  r.cx = sizeof info;
  r.dx = static_cast<uint16_t>(port);
  r.esdi = info;
  platform::FossilInterrupt(r);
  // Bytes 4 to 7: a far pointer, offset then segment, to the name.
  const uint16_t offset = static_cast<uint16_t>(info[4] | info[5] << 8);
  const uint16_t segment = static_cast<uint16_t>(info[6] | info[7] << 8);
  std::string name = platform::FarText(segment, offset);
  if (name.size() > 80) name.resize(80);
  return name;
}

void FossilTransmit(int port, uint8_t character) { Call(0x01, port, character); }

void FossilTransmitText(int port, std::string_view text) {
  platform::FossilTransmitBytes(static_cast<uint16_t>(port), reinterpret_cast<const uint8_t*>(text.data()),
                                text.size());
}

uint16_t FossilStatus(int port) { return Call(0x03, port).ax; }

uint8_t FossilReceive(int port) { return static_cast<uint8_t>(Call(0x02, port).ax & 0xFF); }

void FossilFlushOutput(int port) { Call(0x08, port); }

void FossilDeinitialize(int port) { Call(0x05, port); }
