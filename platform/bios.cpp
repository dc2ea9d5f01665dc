// The BIOS answers: colour text mode, and a right Shift key that is never
// held (a Linux terminal cannot report it), unless a test sets others.
#include "platform/bios.h"

#include "platform/standins/bios_for_tests.h"

namespace platform {

namespace {

// Answers set by a test, in force while `set` is true.
struct BiosAnswers {
  bool set = false;
  uint8_t videoMode = kVideoModeColorText;
  uint8_t shiftState = 0;
};

BiosAnswers biosAnswers;

}  // namespace

uint8_t VideoMode() { return biosAnswers.set ? biosAnswers.videoMode : kVideoModeColorText; }

uint8_t ExtendedShiftState() { return biosAnswers.set ? biosAnswers.shiftState : 0; }

void SetBiosAnswers(uint8_t videoMode, uint8_t shiftState) {
  biosAnswers = BiosAnswers{true, videoMode, shiftState};
}

void ResetBiosAnswers() { biosAnswers = BiosAnswers{}; }

}  // namespace platform
