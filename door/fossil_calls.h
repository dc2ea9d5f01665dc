// The seven calls the door makes of the FOSSIL driver. Each puts the
// function in AH and the port in DX: the FOSSIL port is comPort - 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 04h: true when a driver serves the port (answer 1954h).
bool FossilInitialize(int port);
// 1Bh: the driver's identification text, up to its zero byte, at most 80
// characters.
std::string FossilDriverName(int port);
// 01h: transmit one character, waiting for room.
void FossilTransmit(int port, uint8_t character);
// 01h for each character of the text in turn (a driver may take them at once).
void FossilTransmitText(int port, std::string_view text);
// 03h: the status word: AH bit 0 a received character waits, AL bit 7 carrier.
uint16_t FossilStatus(int port);
// 02h: one received character.
uint8_t FossilReceive(int port);
// 08h: returns when all queued output has been sent.
void FossilFlushOutput(int port);
// 05h: release the port.
void FossilDeinitialize(int port);
