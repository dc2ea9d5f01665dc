// The hold on the run's node number.
#include "app/node_presence.h"

#include <string>

#include "app/validation_log.h"
#include "common/local_message.h"
#include "common/node_lock.h"
#include "common/text_helpers.h"
#include "door/door_session.h"
#include "platform/dos_files.h"
#include "platform/system_log.h"

uint32_t NodeByte(int32_t nodeNumber) { return static_cast<uint32_t>(nodeNumber); }

void HoldNodeNumber() {
  // Kept open to the end of the process: closing it would let go of the lock.
  static platform::DosHandle held = -1;
  if (held >= 0) return;
  const uint16_t error = LockNodeRange(kNodeLockName, NodeByte(doorSession.nodeNumber), held);
  if (error != platform::kDosLockViolation) return;
  const std::string node = NumberText(doorSession.nodeNumber);
  WriteEarlyNotice("WARNING: Another copy of the door is running on node " + node +
                   "; check that each node has a number of its own.");
  platform::WriteSystemLog(platform::LogSeverity::Warning,
                           "node " + node + ", caller \"" + LoggedText(doorSession.callerName.Text()) +
                               "\": another copy of the door is running on node " + node);
}
