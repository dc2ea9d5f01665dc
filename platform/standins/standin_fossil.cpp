// The scripted FOSSIL driver.
#include "platform/standins/standin_fossil.h"

#include <algorithm>

namespace platform {

// Interrupt does the work: it records the call, gives the onCall hook its chance to alter the
// script, then answers by the function number from AH. Queued input raises a bit in the status
// word and leaves one byte per receive. Install hands out a pointer to this object, so the
// destructor must withdraw it, and does so only when Install has run.
ScriptedFossil::~ScriptedFossil() {
  if (installed_) InstallFossilDriver(nullptr);
}

void ScriptedFossil::Install() {
  InstallFossilDriver(this);
  installed_ = true;
}

void ScriptedFossil::QueueInput(std::string_view bytes) {
  for (char byte : bytes) input_.push_back(static_cast<uint8_t>(byte));
}

void ScriptedFossil::DropCarrierAfterStatusCalls(int count) { statusCallsBeforeDrop_ = count; }

uint16_t ScriptedFossil::StatusWord() const {
  // AL bit 3 is always set and AH bits 5 and 6 say the transmit queue has
  // room and is empty, as a real driver that sends at once would answer.
  uint16_t ax = 0x6008;
  // With the carrier on and a byte queued the word is 6188h; with the carrier alone, 6088h.
  if (carrier) ax |= 0x0080;
  if (!input_.empty()) ax |= 0x0100;
  return ax;
}

void ScriptedFossil::Interrupt(FossilRegisters& registers) {
  FossilCall call;
  call.function = static_cast<uint8_t>(registers.ax >> 8);
  call.port = registers.dx;
  call.al = static_cast<uint8_t>(registers.ax & 0xFF);
  call.cx = registers.cx;
  calls.push_back(call);
  // After the recording, so the hook finds this call in the record, and before the answer, so a
  // byte it queues already counts here. The call is passed from a local copy, which outlives a
  // ClearRecord() in the hook.
  if (onCall) onCall(*this, call);

  switch (call.function) {
    case 0x04:
      ++initialisations;
      registers.ax = (onlyPort < 0 || onlyPort == call.port) ? initialiseAnswer : 0;
      break;
    case 0x1B: {
      ++informationCalls;
      FossilInformation information;
      // Points into the member string, so it holds only until that string is changed or destroyed.
      information.identification = identification.c_str();
      information.inputSize = information.inputFree = 4096;
      information.outputSize = information.outputFree = 4096;
      registers.ax = WriteFossilInformation(information, registers.esdi, registers.cx);
      break;
    }
    case 0x01:
      transmitted.push_back(static_cast<char>(call.al));
      registers.ax = StatusWord();
      break;
    case 0x03:
      ++statusCalls;
      // With a count of 2, two calls take it to 1 and 0, and the third turns the carrier off
      // before its own answer is built. The -1 then ends the countdown, so a carrier set again
      // later stays on.
      if (statusCallsBeforeDrop_ == 0) {
        carrier = false;
        statusCallsBeforeDrop_ = -1;
      } else if (statusCallsBeforeDrop_ > 0) {
        --statusCallsBeforeDrop_;
      }
      registers.ax = StatusWord();
      break;
    case 0x02:
      ++receives;
      if (input_.empty()) {
        ++receivesWithoutInput;
        registers.ax = 0x8000;  // time-out, as the Linux driver answers
      } else {
        registers.ax = input_.front();
        input_.pop_front();
      }
      break;
    case 0x08:
      ++flushes;
      registers.ax = StatusWord();
      break;
    case 0x05:
      ++deinitialisations;
      break;
    default:
      break;
  }
}

std::vector<uint8_t> ScriptedFossil::Functions() const {
  std::vector<uint8_t> functions;
  for (const FossilCall& call : calls) functions.push_back(call.function);
  return functions;
}

std::vector<uint8_t> ScriptedFossil::SessionFunctions() const {
  std::vector<uint8_t> functions;
  for (const FossilCall& call : calls) {
    if (call.function < 0x01 || call.function > 0x03) functions.push_back(call.function);
  }
  return functions;
}

int ScriptedFossil::CountOf(uint8_t function) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [function](const FossilCall& c) {
    return c.function == function;
  }));
}

void ScriptedFossil::ClearRecord() {
  calls.clear();
  transmitted.clear();
  initialisations = informationCalls = statusCalls = receives = 0;
  receivesWithoutInput = flushes = deinitialisations = 0;
}

}  // namespace platform
