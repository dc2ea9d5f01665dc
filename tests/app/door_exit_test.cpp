// The exit handler on a run that a file error ends: one short light-red
// line for the caller before the closing lines (another for a lock that
// could not be had in time), none when the caller is gone or the stop was
// asked for, and the exit code kept at 0.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/door_entry.h"
#include "common/stop_program.h"
#include "door/door_session.h"
#include "platform/dos_files.h"
#include "platform/stop_signals.h"
#include "tests/support/standin_session.h"

namespace {

using namespace doortest;

const std::string kLightRed = "\x1b[1;31;40m";
const std::string kClosing = "\x1b[0;36;40m\r\nMORVEN Version 1.2\r\n" + std::string(kNoticeLine) + "\r\n";

// Runs the stop in a child with the door's exit handler registered.
ChildEnd StopInChild(CallerKind caller, const std::function<void(StandInSession&)>& stop) {
  return RunInChild(caller, EmulationMode::Ansi, [&](StandInSession& session) {
    RegisterExitHandler(DoorExitHandler);
    stop(session);
  });
}

TEST(DoorExit, AFileErrorTellsTheCallerInLightRedBeforeTheClosingLines) {
  const struct {
    const char* what;
    CallerKind caller;
    uint16_t error;
    const char* where;
    const char* line;
  } cases[] = {
      {"a refused log", CallerKind::Remote, platform::kDosAccessDenied, "ZUNA_LOG.TXT", kProblemLine},
      {"a failed write", CallerKind::Remote, platform::kDosWriteFault, "USERS.DAT write", kProblemLine},
      {"a lock not had in time", CallerKind::Remote, platform::kDosLockViolation, "ACTIVE10.LCK", kBusyLine},
      {"a local caller", CallerKind::Local, platform::kDosReadFault, "MORVEN.DAT", kProblemLine},
      {"a local caller and a lock", CallerKind::Local, platform::kDosLockViolation, "USERS.DAT lock", kBusyLine},
  };
  for (const auto& c : cases) {
    const ChildEnd end = StopInChild(c.caller, [&](StandInSession&) { StopOnFileError(c.error, c.where); });
    ASSERT_TRUE(end.consoleClosed) << c.what;
    EXPECT_EQ(end.exitCode, 0) << c.what;
    const int row = end.RowOf(c.line);
    ASSERT_GT(row, 0) << c.what;
    EXPECT_EQ(end.Row(row), c.line) << c.what;
    EXPECT_EQ(end.Attribute(1, row), 0x0C) << c.what;
    EXPECT_EQ(end.Row(row + 1), "") << c.what;
    EXPECT_EQ(end.Row(row + 2), "MORVEN Version 1.2") << c.what;
    // The other line is not written as well.
    EXPECT_EQ(end.RowOf(c.line == kBusyLine ? kProblemLine : kBusyLine), 0) << c.what;
    if (c.caller == CallerKind::Remote) {
      // On a line of its own, whatever text was in progress.
      EXPECT_EQ(end.sent, "\r\n" + kLightRed + c.line + "\r\n" + kClosing) << c.what;
    } else {
      EXPECT_EQ(end.sent, "") << c.what;
    }
  }
}

TEST(DoorExit, NoLineWhenTheCallerIsGoneOrTheStopWasAskedFor) {
  const struct {
    const char* what;
    std::function<void(StandInSession&)> stop;
  } cases[] = {
      {"a stop asked for", [](StandInSession&) { StopProgram(1); }},
      {"a carrier gone",
       [](StandInSession& session) {
         session.fossil.carrier = false;
         StopOnFileError(platform::kDosWriteFault, "ACTIVE10.DAT");
       }},
      {"a lost carrier already handled",
       [](StandInSession&) {
         doorSession.online = false;
         StopOnFileError(platform::kDosLockViolation, "USERS.DAT lock");
       }},
      // A stop signal counts as a lost carrier, as at every key wait.
      {"a stop signal",
       [](StandInSession&) {
         platform::InstallStopSignals();
         raise(SIGTERM);
         StopOnFileError(platform::kDosLockViolation, "ACTIVE25.LCK");
       }},
  };
  for (const auto& c : cases) {
    const ChildEnd end = StopInChild(CallerKind::Remote, c.stop);
    ASSERT_TRUE(end.consoleClosed) << c.what;
    EXPECT_EQ(end.exitCode, 0) << c.what;
    EXPECT_EQ(end.RowOf(kProblemLine), 0) << c.what;
    EXPECT_EQ(end.RowOf(kBusyLine), 0) << c.what;
    EXPECT_EQ(end.sent.find(kLightRed), std::string::npos) << c.what;
    EXPECT_GT(end.RowOf("MORVEN Version 1.2"), 0) << c.what;
  }
}

}  // namespace
