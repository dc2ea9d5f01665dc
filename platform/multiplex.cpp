// The multiplex and DESQview services: the answers of the machine, or a
// stand-in's.
#include "platform/multiplex.h"

#include "platform/linux/multiplex_answers.h"

namespace platform {

namespace {

MultiplexService* installedMultiplex = nullptr;

// The service in force.
MultiplexService& Multiplex() { return installedMultiplex != nullptr ? *installedMultiplex : LinuxMultiplexService(); }

}  // namespace

uint8_t MultiplexInt2F(uint16_t ax) { return Multiplex().Int2F(ax); }

uint8_t MultiplexDesqviewCheck() { return Multiplex().DesqviewCheck(); }

void MultiplexInt15(uint16_t ax, uint16_t bx) { Multiplex().Int15(ax, bx); }

void InstallMultiplexService(MultiplexService* service) { installedMultiplex = service; }

}  // namespace platform
