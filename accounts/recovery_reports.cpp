// The reporter hook.
#include "accounts/recovery_reports.h"

namespace {

// One slot for the whole program: installing a reporter replaces the one before it.
RecoveryReporter installedReporter = nullptr;

}  // namespace

void SetRecoveryReporter(RecoveryReporter reporter) { installedReporter = reporter; }

void ReportRecovery(const RecoveryEvent& event) {
  if (installedReporter != nullptr) installedReporter(event);
}
