// A scripted multiplex service for tests: settable AL answers and a log of
// every call in order, for the door's detection of multitaskers and SHARE.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/multiplex.h"

namespace platform {

// Which entry point a logged call came through.
enum class MultiplexEntry : uint8_t { Int2F, DesqviewCheck, Int15 };

// One logged call.
struct MultiplexCall {
  MultiplexEntry entry = MultiplexEntry::Int2F;
  uint16_t ax = 0;
  uint16_t bx = 0;
};

// A multiplex service that answers from a table and logs its calls.
class ScriptedMultiplex : public MultiplexService {
 public:
  ~ScriptedMultiplex() override;
  // Installs this service in place of the Linux one until it is destroyed.
  void Install();

  uint8_t Int2F(uint16_t ax) override;
  uint8_t DesqviewCheck() override;
  void Int15(uint16_t ax, uint16_t bx) override;

  // AL answers of INT 2Fh by AX; an AX not listed answers its own AL, as
  // when nobody serves the call. The defaults are the Linux answers.
  std::map<uint16_t, uint8_t> int2fAnswers{{0x1000, 0xFF}, {0x1600, 0x00}, {0x1680, 0x00}};
  // AL of the DESQview check; FFh means absent.
  uint8_t desqviewAnswer = 0xFF;

  std::vector<MultiplexCall> calls;
  // The log as text, one call per item, e.g. "21:2B01 2F:1600 2F:1000"
  // (INT 15h calls as "15:DE0B/0200" with BX).
  std::string Trace() const;

 private:
  bool installed_ = false;
};

}  // namespace platform
