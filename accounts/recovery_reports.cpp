// The reporter hook.
#include "accounts/recovery_reports.h"

namespace {

RecoveryReporter installedReporter = nullptr;
LogMarker installedMarker = nullptr;

}  // namespace

// Both pointers are replaced together, so installing a reporter without naming a marker drops the
// earlier marker, and log marks are 0 from then on.
void SetRecoveryReporter(RecoveryReporter reporter, LogMarker marker) {
  installedReporter = reporter;
  installedMarker = marker;
}

uint16_t ReportRecovery(const RecoveryEvent& event) {
  return installedReporter != nullptr ? installedReporter(event) : uint16_t{0};
}

uint32_t CurrentLogMark() { return installedMarker != nullptr ? installedMarker() : 0; }
