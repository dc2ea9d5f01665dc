// A scratch directory as the current directory for a test of the list
// files' recovery, with every report of the recovery collected.
#pragma once

#include <vector>

#include "accounts/recovery_reports.h"
#include "tests/support/scratch_dir.h"

namespace accounts_test {

// The reports of the running test, in order.
inline std::vector<RecoveryEvent> events;

inline uint16_t Collect(const RecoveryEvent& event) {
  events.push_back(event);
  return 0;
}

class RecoveryTest : public doortest::ScratchDirTest {
 protected:
  void SetUp() override {
    doortest::ScratchDirTest::SetUp();
    events.clear();
    SetRecoveryReporter(Collect);
  }
  void TearDown() override {
    SetRecoveryReporter(nullptr);
    doortest::ScratchDirTest::TearDown();
  }
};

}  // namespace accounts_test
