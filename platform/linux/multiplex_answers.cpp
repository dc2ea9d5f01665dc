// The multiplex and DESQview answers of Linux: SHARE is installed (every
// open behaves as deny-none, so the door may use its read-only modes),
// neither Windows nor DESQview is present, and a release of the time slice
// gives the processor back to the scheduler.
#include "platform/linux/multiplex_answers.h"

#include <sched.h>

namespace platform {

namespace {

constexpr uint16_t kShareCheck = 0x1000;
constexpr uint16_t kWindowsCheck = 0x1600;
constexpr uint16_t kWindowsRelease = 0x1680;
constexpr uint16_t kDesqviewRelease = 0x1000;

// The answers of a Linux machine.
class LinuxMultiplex : public MultiplexService {
 public:
  uint8_t Int2F(uint16_t ax) override {
    switch (ax) {
      case kShareCheck: return 0xFF;    // installed
      case kWindowsCheck: return 0x00;  // no enhanced-mode Windows
      case kWindowsRelease:
        sched_yield();
        return 0x00;  // the release was served
      default: return static_cast<uint8_t>(ax & 0xFF);  // nobody answers: AL unchanged
    }
  }
  uint8_t DesqviewCheck() override { return 0xFF; }  // absent
  void Int15(uint16_t ax, uint16_t) override {
    if (ax == kDesqviewRelease) sched_yield();
  }
};

LinuxMultiplex linuxMultiplex;

}  // namespace

MultiplexService& LinuxMultiplexService() { return linuxMultiplex; }

}  // namespace platform
