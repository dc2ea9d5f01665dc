// A scripted FOSSIL driver for tests: it answers the door's seven calls from
// a script (the initialise answer, the identification text, bytes the caller
// "sends", the carrier) and records every call and every transmitted byte.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fossil.h"

namespace platform {

// One call as the scripted driver received it.
struct FossilCall {
  uint8_t function = 0;  // AH
  uint16_t port = 0;     // DX
  uint8_t al = 0;
  uint16_t cx = 0;
};

// A FOSSIL driver that plays a script and keeps a record.
class ScriptedFossil : public FossilDriver {
 public:
  ~ScriptedFossil() override;
  // Installs this driver in place of the Linux one until it is destroyed.
  void Install();

  void Interrupt(FossilRegisters& registers) override;

  // --- the script ---
  // AX of initialise (04h); anything but 1954h means no driver.
  uint16_t initialiseAnswer = kFossilSignature;
  // When 0 or above, only this port answers initialise with the signature.
  int onlyPort = -1;
  // The text the far pointer of 1Bh points to.
  std::string identification = "Scripted FOSSIL driver";
  // Carrier detect (03h, AL bit 7).
  bool carrier = true;
  // Bytes the caller has sent, in order: 03h reports one, 02h takes one.
  void QueueInput(std::string_view bytes);
  // The next count status calls still see the carrier; every one after
  // them sees it off.
  void DropCarrierAfterStatusCalls(int count);
  // Called at each call before it is answered, with the call as recorded,
  // so a test can change the script on the way (queue a key on the fifth
  // status call, say).
  std::function<void(ScriptedFossil&, const FossilCall&)> onCall;

  // --- the record ---
  std::vector<FossilCall> calls;
  std::string transmitted;  // every byte of 01h, in order
  int initialisations = 0;
  int informationCalls = 0;
  int statusCalls = 0;
  int receives = 0;
  int receivesWithoutInput = 0;  // 02h while nothing was queued: a door fault
  int flushes = 0;
  int deinitialisations = 0;

  // The functions (AH) of the recorded calls, in order.
  std::vector<uint8_t> Functions() const;
  // The functions without the per-character ones (01h, 02h, 03h): the calls
  // that shape a door session, e.g. {04h, 1Bh, 08h, 05h}.
  std::vector<uint8_t> SessionFunctions() const;
  // How many calls of the function were made.
  int CountOf(uint8_t function) const;
  // Bytes still queued for 02h.
  size_t InputLeft() const { return input_.size(); }
  // Forgets the record; the script stays.
  void ClearRecord();

 private:
  // The status word of 03h and 01h.
  uint16_t StatusWord() const;

  std::deque<uint8_t> input_;
  int statusCallsBeforeDrop_ = -1;
  bool installed_ = false;
};

}  // namespace platform
