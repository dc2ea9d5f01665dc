// The scripted multiplex service.
#include "platform/standins/standin_multiplex.h"

#include <cstdio>

namespace platform {

// Each entry point logs its call before answering, so the log keeps the order across all three
// kinds, and Trace turns it into one string to compare. The destructor withdraws the service only
// when Install has run.
ScriptedMultiplex::~ScriptedMultiplex() {
  if (installed_) InstallMultiplexService(nullptr);
}

void ScriptedMultiplex::Install() {
  InstallMultiplexService(this);
  installed_ = true;
}

uint8_t ScriptedMultiplex::Int2F(uint16_t ax) {
  calls.push_back({MultiplexEntry::Int2F, ax, 0});
  auto answer = int2fAnswers.find(ax);
  // With the default table AX 1680h gives 00h from its entry, while an unlisted 1234h gives back
  // 34h.
  return answer != int2fAnswers.end() ? answer->second : static_cast<uint8_t>(ax & 0xFF);
}

uint8_t ScriptedMultiplex::DesqviewCheck() {
  calls.push_back({MultiplexEntry::DesqviewCheck, 0x2B01, 0});
  return desqviewAnswer;
}

void ScriptedMultiplex::Int15(uint16_t ax, uint16_t bx) {
  calls.push_back({MultiplexEntry::Int15, ax, bx});
}

std::string ScriptedMultiplex::Trace() const {
  std::string trace;
  for (const MultiplexCall& call : calls) {
    // The longest item, such as "15:DE0B/0200", takes 12 characters and the closing zero.
    char item[24];
    switch (call.entry) {
      case MultiplexEntry::Int2F: std::snprintf(item, sizeof item, "2F:%04X", call.ax); break;
      case MultiplexEntry::DesqviewCheck: std::snprintf(item, sizeof item, "21:%04X", call.ax); break;
      case MultiplexEntry::Int15:
        std::snprintf(item, sizeof item, "15:%04X/%04X", call.ax, call.bx);
        break;
    }
    if (!trace.empty()) trace += ' ';
    trace += item;
  }
  return trace;
}

}  // namespace platform
