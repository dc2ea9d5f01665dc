// The audit trail: one system log line per attempt, with the node, the
// caller, the record, the ID and the result; what it says of an attempt
// that a stop cut short, on real files; and fields from outside written
// without their control bytes.
#include "app/audit_trail.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/door_entry.h"
#include "app/validation_log.h"
#include "common/stop_program.h"
#include "door/door_session.h"
#include "platform/dos_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_session.h"

namespace {

using namespace doortest;
using platform::LogSeverity;

// The caller of the stand-in session, on node 4 with record 17.
void SetCaller() {
  doorSession.nodeNumber = 4;
  doorSession.userRecordNumber = 17;
}

const std::string kWho = "node 4, caller \"A CALLER\", user record 17, ID \"1000001\": ";

TEST(AuditTrail, AFinishedOrRefusedAttemptIsOneLine) {
  const struct {
    const char* what;
    std::function<void()> end;
    LogSeverity severity;
    std::string result;
  } cases[] = {
      {"$10", [] { FinishAttempt(kResultValid10); }, LogSeverity::Notice, "VALID $10"},
      {"$25", [] { FinishAttempt(kResultValid25); }, LogSeverity::Notice, "VALID $25"},
      {"invalid", [] { FinishAttempt(kResultInvalid); }, LogSeverity::Notice, "INVALID"},
      {"refused", [] { RefuseAttempt("the door is not configured"); }, LogSeverity::Warning,
       "refused, the door is not configured"},
  };
  for (const auto& c : cases) {
    StandInSession session;
    SetCaller();
    BeginAttempt("1000001");
    c.end();
    // A second end of the same attempt writes nothing.
    FinishAttempt(kResultInvalid);
    CloseAttemptOnStop();
    ASSERT_EQ(session.systemLog.lines.size(), 1u) << c.what;
    EXPECT_EQ(session.systemLog.lines[0].text, kWho + c.result) << c.what;
    EXPECT_EQ(session.systemLog.lines[0].severity, c.severity) << c.what;
  }
}

TEST(AuditTrail, NoAttemptNoLine) {
  StandInSession session;
  FinishAttempt(kResultValid10);
  RefuseAttempt("the door is not configured");
  CloseAttemptOnStop();
  EXPECT_TRUE(session.systemLog.lines.empty());
}

TEST(AuditTrail, FieldsFromOutsideLoseTheirControlBytesAndKeepTheRest) {
  struct Case {
    std::string caller;
    std::string id;
    std::string line;
  };
  const Case cases[] = {
      {"A \x1b[2JCALLER\a", "1000001", "node 2, caller \"A ?[2JCALLER?\", user record 0, ID \"1000001\": INVALID"},
      {std::string("\x00\x7f\x81", 3), "ab\tc", "node 2, caller \"??\x81\", user record 0, ID \"ab?c\": INVALID"},
      {"", "", "node 2, caller \"\", user record 0, ID \"\": INVALID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttemptLine(2, c.caller, 0, c.id, "INVALID"), c.line);
  }
  EXPECT_EQ(AttemptLine(-1, "X", -7, "1", "VALID $10"), "node -1, caller \"X\", user record -7, ID \"1\": VALID $10");
}

// The attempt lines that a child's system log held when its program
// ended, written by an exit handler that runs after the door's own.
std::string linesFile;
platform::RecordingSystemLog* childLog = nullptr;

void WriteAttemptLines() {
  std::string text;
  for (const platform::LoggedLine& line : childLog->lines) {
    // The attempt's lines; the run's own end line is another's business.
    if (line.text.rfind("node ", 0) == 0 && line.text.find(", ID \"") != std::string::npos) text += line.text + "\n";
  }
  const int fd = open(linesFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const ssize_t written = write(fd, text.data(), text.size());
  (void)written;  // a short file fails the test that reads it
  close(fd);
}

TEST(AuditTrail, AnAttemptCutShortByAStopSaysWhatStoppedIt) {
  ScratchDir dir;
  InDirectory here(dir.Path());
  ASSERT_TRUE(here.Entered());
  linesFile = dir.File("lines");
  const std::string log = dir.File("ZUNA_LOG.TXT");
  const struct {
    const char* what;
    std::function<void()> run;
    std::string result;
    bool logged;  // the entry is in ZUNA_LOG.TXT
  } cases[] = {
      {"a stop before the log", [] { StopOnFileError(platform::kDosFileNotFound, "USERS.DAT open"); },
       "refused, file error 2 at USERS.DAT open", false},
      {"a log refused at its first half",
       [&] {
         MakeReadOnly(log);
         BeginLogEntry("A CALLER", "1000001");
       },
       "refused, file error 5 at ZUNA_LOG.TXT; not in ZUNA_LOG.TXT", false},
      {"a log refused at its second half",
       [&] {
         BeginLogEntry("A CALLER", "1000001");
         MakeReadOnly(log);
         EndLogEntry(kResultValid10);
       },
       "VALID $10 found, then file error 5 at ZUNA_LOG.TXT; not in ZUNA_LOG.TXT", false},
      {"a stop after the log",
       [] {
         BeginLogEntry("A CALLER", "1000001");
         EndLogEntry(kResultValid25);
         StopOnFileError(platform::kDosWriteFault, "USERS.DAT write");
       },
       "VALID $25 found, then file error 101 at USERS.DAT write", true},
      {"a stop asked for", [] { StopProgram(1); }, "refused, the run stopped", false},
      {"a stop after the attempt's line",
       [] {
         FinishAttempt(kResultInvalid);
         StopOnFileError(platform::kDosWriteFault, "USERS.DAT write");
       },
       "INVALID", false},
  };
  for (const auto& c : cases) {
    remove(log.c_str());
    remove(linesFile.c_str());
    ASSERT_TRUE(WriteBytes(log, "SOMEONE ELSE\r\n"));
    const ChildEnd end = RunInChild(CallerKind::Remote, EmulationMode::Ansi, [&](StandInSession& session) {
      childLog = &session.systemLog;
      RegisterExitHandler(WriteAttemptLines);
      RegisterExitHandler(DoorExitHandler);
      SetCaller();
      BeginAttempt("1000001");
      c.run();
    });
    EXPECT_EQ(end.exitCode, 0) << c.what;
    EXPECT_EQ(ReadBytes(linesFile), kWho + c.result + "\n") << c.what;
    // A log that failed keeps what it had.
    const std::string kept = ReadBytes(log);
    EXPECT_EQ(kept.rfind("SOMEONE ELSE\r\n", 0), 0u) << c.what;
    EXPECT_EQ(kept.find("1000001") != std::string::npos, c.logged) << c.what << ": " << kept;
  }
}

}  // namespace
