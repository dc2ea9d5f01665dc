// The stop: the exit handler chain, a stop from inside a handler, and the
// file error report. Each stop ends the process, so every case runs as a
// death test; the handlers write their letter on a row of the console, and
// the console, when closed, shows its rows on standard error.
#include "common/stop_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "tests/common/console_dump.h"
#include "tests/support/scratch_dir.h"

namespace {

// Writes a mark on a row of its own.
void Mark(const char* text) {
  platform::ConsoleWriteText(text);
  platform::ConsoleNewLine();
}

void HandlerA() { Mark("A"); }
void HandlerB() { Mark("B"); }
void HandlerC() { Mark("C"); }
void HandlerD() { Mark("D"); }
void HandlerBStops9() {
  Mark("B");
  StopProgram(9);
}
void HandlerAStops12() {
  Mark("A");
  StopProgram(12);
}
void HandlerCRegistersD() {
  Mark("C");
  RegisterExitHandler(HandlerD);
}
void HandlerBFileError() {
  Mark("B");
  StopOnFileError(101, "ZUNA_LOG.TXT");
}
void HandlerAWithoutLineEnd() { platform::ConsoleWriteText("A"); }
// Writes the cause of the stop as the handler sees it.
void HandlerShowsCause() {
  const StopCause& cause = CauseOfStop();
  Mark(cause.fileError == 0 ? "asked" : (std::to_string(cause.fileError) + " at " + cause.where).c_str());
}

// The text as a regular expression that matches it alone.
std::string EscapedForRegex(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string_view(".[]()|*+?{}\\^$").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

TEST(StopProgram, WithoutHandlersClosesTheConsoleAndEndsWithTheCode) {
  EXPECT_EXIT(
      {
        UseScreenDump();
        StopProgram(0);
      },
      ::testing::ExitedWithCode(0), "\\[screen:\\]");
  EXPECT_EXIT(
      {
        UseScreenDump();
        StopProgram(255);
      },
      ::testing::ExitedWithCode(255), "\\[screen:\\]");
}

TEST(StopProgram, RunsHandlersMostRecentFirstEachOnce) {
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(HandlerB);
        RegisterExitHandler(HandlerC);
        StopProgram(7);
      },
      ::testing::ExitedWithCode(7), "\\[screen:C\\|B\\|A\\]");
}

TEST(StopProgram, StopFromAHandlerTakesItsCodeAndCarriesOnWithTheChain) {
  // B stops again: A still runs, once, and the process ends with B's code.
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(HandlerBStops9);
        RegisterExitHandler(HandlerC);
        StopProgram(3);
      },
      ::testing::ExitedWithCode(9), "\\[screen:C\\|B\\|A\\]");
  // Each stop from a handler replaces the code once more; the last one wins.
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerAStops12);
        RegisterExitHandler(HandlerBStops9);
        StopProgram(3);
      },
      ::testing::ExitedWithCode(12), "\\[screen:B\\|A\\]");
}

TEST(StopProgram, HandlerRegisteredDuringTheStopRunsNext) {
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(HandlerB);
        RegisterExitHandler(HandlerCRegistersD);
        StopProgram(4);
      },
      ::testing::ExitedWithCode(4), "\\[screen:C\\|D\\|B\\|A\\]");
}

TEST(StopOnFileError, ReportFollowsTheHandlersAndTheErrorIsTheCode) {
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(HandlerB);
        StopOnFileError(5, "ACTIVE10.DAT");
      },
      ::testing::ExitedWithCode(5), "\\[screen:B\\|A\\|File error 5 at ACTIVE10\\.DAT\\.\\|Nothing was spent\\.\\]");
  EXPECT_EXIT(
      {
        UseScreenDump();
        StopOnFileError(100, "USERS.DAT");
      },
      ::testing::ExitedWithCode(100), "\\[screen:File error 100 at USERS\\.DAT\\.\\|Nothing was spent\\.\\]");
}

TEST(StopOnFileError, NoReportWhenAHandlerStopsAgain) {
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(HandlerBStops9);
        StopOnFileError(5, "ACTIVE10.DAT");
      },
      ::testing::ExitedWithCode(9), "\\[screen:B\\|A\\]");
}

TEST(StopOnFileError, FileErrorInAHandlerReportsOnlyThatError) {
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(HandlerBFileError);
        StopProgram(0);
      },
      ::testing::ExitedWithCode(101), "\\[screen:B\\|A\\|File error 101 at ZUNA_LOG\\.TXT\\.\\|Nothing was spent\\.\\]");
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerA);
        RegisterExitHandler(HandlerBFileError);
        StopOnFileError(5, "ACTIVE10.DAT");
      },
      ::testing::ExitedWithCode(101), "\\[screen:B\\|A\\|File error 101 at ZUNA_LOG\\.TXT\\.\\|Nothing was spent\\.\\]");
}

TEST(StopOnFileError, ReportStartsOnALineOfItsOwn) {
  EXPECT_EXIT(
      {
        UseScreenDump();
        RegisterExitHandler(HandlerAWithoutLineEnd);
        StopOnFileError(32, "RENEGADE.DAT");
      },
      ::testing::ExitedWithCode(32), "\\[screen:A\\|File error 32 at RENEGADE\\.DAT\\.\\|Nothing was spent\\.\\]");
}

// The report's second line names the Linux file of the call that failed,
// the system's cause in words, and what the run had spent by then.
TEST(StopOnFileError, TheReportNamesTheLinuxFileTheCauseAndWhatWasSpent) {
  doortest::ScratchDir scratch;
  ASSERT_TRUE(scratch.Made());
  const std::string readOnly = scratch.File("LIST.DAT");
  ASSERT_TRUE(doortest::WriteBytes(readOnly, "A\r\n"));
  ASSERT_TRUE(doortest::MakeReadOnly(readOnly));
  const std::string missing = scratch.File("NOWHERE") + "/USERS.DAT";
  const struct {
    const char* what;
    std::string file;
    uint8_t mode;
    const char* spent;  // nullptr: as at the start
    int code;
    std::string detail;
  } cases[] = {
      {"a read-only file opened for writing", readOnly, platform::kOpenReadWrite, nullptr, 5,
       readOnly + ": the file is read-only (no one may write it); nothing was spent."},
      {"a file in a folder that is not there", missing, platform::kOpenRead,
       "the ID was granted and the caller's record written", 3,
       missing + ": No such directory: " + scratch.File("NOWHERE") +
           "; the ID was granted and the caller's record written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Headless, the report goes to standard error line by line.
    EXPECT_EXIT(
        {
          setenv("DOOR_CONSOLE", "none", 1);
          if (c.spent != nullptr) NoteSpent(c.spent);
          platform::DosHandle handle = -1;
          const uint16_t error = platform::Files().Open(c.file.c_str(), c.mode, handle);
          StopOnFileError(error, "THE.FILE");
        },
        ::testing::ExitedWithCode(c.code), "File error [0-9]+ at THE\\.FILE\\.\n" + EscapedForRegex(c.detail) + "\n");
  }
}

TEST(StopOnFileError, HeadlessConsoleSendsTheReportToStandardError) {
  EXPECT_EXIT(
      {
        setenv("DOOR_CONSOLE", "none", 1);
        StopOnFileError(2, "ZUNA10.TXT");
      },
      ::testing::ExitedWithCode(2), "File error 2 at ZUNA10\\.TXT\\.");
}

TEST(StopOnFileError, ReportEveryErrorWritesItBeforeAHandlerThatStopsAgain) {
  // The door's exit handler always stops again with code 0; the report of
  // the file error that brought the stop about must still be seen, above
  // the handler's closing lines.
  EXPECT_EXIT(
      {
        UseScreenDump();
        ReportEveryFileError(true);
        RegisterExitHandler(HandlerAStops12);
        StopOnFileError(5, "ACTIVE10.DAT");
      },
      ::testing::ExitedWithCode(12), "\\[screen:File error 5 at ACTIVE10\\.DAT\\.\\|Nothing was spent\\.\\|A\\]");
}

TEST(StopProgram, HandlersSeeTheFileErrorThatBeganTheStopInProgress) {
  const struct {
    const char* what;
    void (*run)();
    int code;
    const char* screen;
  } cases[] = {
      {"a stop asked for", [] { StopProgram(1); }, 1, "\\[screen:asked\\]"},
      {"a file error", [] { StopOnFileError(5, "ZUNA_LOG.TXT"); }, 5,
       "\\[screen:5 at ZUNA_LOG\\.TXT\\|File error 5 at ZUNA_LOG\\.TXT\\.\\|Nothing was spent\\.\\]"},
      // A stop from a handler takes the place of the one in progress.
      {"a file error, then a handler's stop",
       [] {
         RegisterExitHandler(HandlerBStops9);
         RegisterExitHandler(HandlerShowsCause);
         StopOnFileError(100, "MORVEN.DAT");
       },
       9, "\\[screen:100 at MORVEN\\.DAT\\|B\\|asked\\]"},
      {"a stop, then a handler's file error",
       [] {
         RegisterExitHandler(HandlerBFileError);
         RegisterExitHandler(HandlerShowsCause);
         StopProgram(3);
       },
       101, "\\[screen:asked\\|B\\|101 at ZUNA_LOG\\.TXT\\|File error 101 at ZUNA_LOG\\.TXT\\.\\|Nothing was spent\\.\\]"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          UseScreenDump();
          RegisterExitHandler(HandlerShowsCause);
          c.run();
        },
        ::testing::ExitedWithCode(c.code), c.screen)
        << c.what;
  }
}
