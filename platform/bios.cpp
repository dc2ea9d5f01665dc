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

BiosAnswers g_answers;

}  // namespace

uint8_t VideoMode() { return g_answers.set ? g_answers.videoMode : kVideoModeColorText; }

uint8_t ExtendedShiftState() { return g_answers.set ? g_answers.shiftState : 0; }

void SetBiosAnswers(uint8_t videoMode, uint8_t shiftState) {
  g_answers = BiosAnswers{true, videoMode, shiftState};
}

void ResetBiosAnswers() { g_answers = BiosAnswers{}; }

}  // namespace platform
