// A fixture for the tests that start the door on the demo BBS for a remote
// caller and read the caller's screen through the emulator: the BBS in a
// fresh folder, the file that takes the door's errors, and the caller's
// end of the link closed at the end. A test is skipped where the emulator
// is missing. Base is the GoogleTest fixture to build on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "door_run.h"
#include "terminal_emulator.h"
#include "tests/support/door_process.h"
#include "tests/support/scratch_dir.h"

namespace clients_test {

template <class Base = ::testing::Test>
class RemoteDemoTest : public Base {
 protected:
  // Derived set-ups call this first and return when it skipped or failed.
  void SetUp() override {
    std::string why;
    if (!TerminalEmulator::Available(why)) GTEST_SKIP() << why;
    ASSERT_FALSE(folder_.Path().empty());
    std::string problem;
    ASSERT_TRUE(MakeRemoteDemo(folder_.Path(), bbs_, problem)) << problem;
  }
  bool SetUpStopped() const { return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure(); }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
  }

  // The door's error file made afresh and opened for it to write; -1 when
  // it cannot be.
  int OpenDoorErrors() const {
    return open(DoorErrorsPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  std::string DoorErrors() const { return doortest::ReadBytes(DoorErrorsPath()); }

  doortest::ScratchDir folder_;
  DemoBbs bbs_;
  doortest::ChildProcess door_;
  int caller_ = -1;
  TerminalEmulator screen_{25, 80, Charset::kCp437};
  std::string transcript_;

 private:
  std::string DoorErrorsPath() const { return folder_.Path() + "/door.err"; }
};

}  // namespace clients_test
