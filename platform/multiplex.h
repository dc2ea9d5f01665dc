// The multiplex interrupt (INT 2Fh) and DESQview's calls: the SHARE check,
// the Windows enhanced-mode check, DESQview's check and API level, and the
// release of the time slice. On Linux SHARE answers installed and neither
// Windows nor DESQview is present; a release gives the processor back.
#pragma once

#include <cstdint>

namespace platform {

class MultiplexService {
 public:
  virtual ~MultiplexService() = default;
  // INT 2Fh with AX; returns AL (1000h SHARE check, 1600h Windows check,
  // 1680h release of the time slice).
  virtual uint8_t Int2F(uint16_t ax) = 0;
  // INT 21h with AX = 2B01h, CX = 4445h, DX = 5351h; returns AL.
  virtual uint8_t DesqviewCheck() = 0;
  // INT 15h with AX and BX (DE0Bh API level, 1000h release).
  virtual void Int15(uint16_t ax, uint16_t bx) = 0;
};

uint8_t MultiplexInt2F(uint16_t ax);
uint8_t MultiplexDesqviewCheck();
void MultiplexInt15(uint16_t ax, uint16_t bx);
// nullptr puts the Linux answers back. The caller keeps ownership.
void InstallMultiplexService(MultiplexService* service);

}  // namespace platform
