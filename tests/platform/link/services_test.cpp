// The small services: the multiplex and BIOS answers of Linux, the process
// services, far pointers, and the scripted stand-ins the door's tests use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bios.h"
#include "platform/dos_system.h"
#include "platform/far_pointer.h"
#include "platform/fossil.h"
#include "platform/multiplex.h"
#include "platform/standins/bios_for_tests.h"
#include "platform/standins/dos_system_for_tests.h"
#include "platform/standins/standin_fossil.h"
#include "platform/standins/standin_multiplex.h"
#include "tests/support/fossil_calls.h"

namespace {

// Checks the small services one at a time, first with the machine's own answers and then with
// answers a test sets. Those reach beyond the object or call that set them: a scripted multiplex
// gives way when its scope ends, while BIOS answers and the DOS version are reset by hand.
// EndProcess runs in a forked child whose output comes back through a pipe. The FOSSIL tests make
// calls as a door does, then read the record that the scripted driver kept.
TEST(Multiplex, LinuxAnswersShareInstalledAndNoMultitasker) {
  EXPECT_EQ(platform::MultiplexInt2F(0x1000), 0xFF) << "SHARE installed";
  EXPECT_EQ(platform::MultiplexInt2F(0x1600), 0x00) << "no enhanced-mode Windows";
  EXPECT_EQ(platform::MultiplexInt2F(0x1680), 0x00) << "time slice released";
  EXPECT_EQ(platform::MultiplexDesqviewCheck(), 0xFF) << "no DESQview";
  EXPECT_LT(platform::GetDosVersion().major, 10) << "not OS/2";
}

TEST(Multiplex, AScriptedServiceAnswersFromItsTableAndLogsInOrder) {
  {
    // The inner block ends this object's life, which brings the Linux answers back for the check
    // after it.
    platform::ScriptedMultiplex multiplex;
    multiplex.Install();
    multiplex.int2fAnswers[0x1600] = 0x03;
    multiplex.desqviewAnswer = 0x01;
    EXPECT_EQ(platform::MultiplexDesqviewCheck(), 0x01);
    platform::MultiplexInt15(0xDE0B, 0x0200);
    EXPECT_EQ(platform::MultiplexInt2F(0x1600), 0x03);
    EXPECT_EQ(platform::MultiplexInt2F(0x1000), 0xFF);
    // 4A10h has no entry in the table, so the low byte of the call itself, 10h, comes back.
    EXPECT_EQ(platform::MultiplexInt2F(0x4A10), 0x10) << "an unserved call leaves AL";
    // The log holds the calls in the order made, answered or not; the DESQview check shows up as
    // 21:2B01.
    EXPECT_EQ(multiplex.Trace(), "21:2B01 15:DE0B/0200 2F:1600 2F:1000 2F:4A10");
  }
  EXPECT_EQ(platform::MultiplexInt2F(0x1600), 0x00) << "the Linux answers are back";
}

TEST(Bios, ColourModeAndNoShiftUnlessATestSaysOtherwise) {
  EXPECT_EQ(platform::VideoMode(), platform::kVideoModeColorText);
  EXPECT_EQ(platform::ExtendedShiftState() & 1, 0);
  platform::SetBiosAnswers(platform::kVideoModeMonoText, 0x01);
  EXPECT_EQ(platform::VideoMode(), platform::kVideoModeMonoText);
  EXPECT_EQ(platform::ExtendedShiftState(), 0x01);
  // Without this, later tests in the same process would go on with the monochrome answers.
  platform::ResetBiosAnswers();
  EXPECT_EQ(platform::VideoMode(), platform::kVideoModeColorText);
  EXPECT_EQ(platform::ExtendedShiftState(), 0);
}

TEST(DosSystem, VersionCanBeSetForATestAndPutBack) {
  platform::DosVersion machine = platform::GetDosVersion();
  platform::SetDosVersionForTest({20, 30});
  EXPECT_EQ(platform::GetDosVersion().major, 20);
  EXPECT_EQ(platform::GetDosVersion().minor, 30);
  // Version 0.0 asks for the machine's own version again.
  platform::SetDosVersionForTest({0, 0});
  EXPECT_EQ(platform::GetDosVersion().major, machine.major);
  EXPECT_EQ(platform::GetDosVersion().minor, machine.minor);
}

TEST(DosSystem, ArgumentsCountFromOneWithoutTheProgram) {
  char program[] = "morven";
  char first[] = "C:\\RG\\";
  char second[] = "extra";
  char* argv[] = {program, first, second, nullptr};
  platform::SetCommandLine(3, argv);
  EXPECT_EQ(platform::ArgumentCount(), 2);
  EXPECT_EQ(platform::Argument(1), "C:\\RG\\");
  EXPECT_EQ(platform::Argument(2), "extra");
  EXPECT_EQ(platform::Argument(0), "");
  EXPECT_EQ(platform::Argument(3), "");
  // argv still holds the other texts, but the count alone decides: Argument(1) is now empty.
  platform::SetCommandLine(1, argv);
  EXPECT_EQ(platform::ArgumentCount(), 0);
  EXPECT_EQ(platform::Argument(1), "");
}

// Written by an exit handler that must not run.
void WriteLateText() { std::fputs("late", stdout); }

TEST(DosSystem, EndProcessFlushesOutputAndRunsNoExitHandlers) {
  // The waitpid below would block for as long as the child did not end; the alarm ends the run
  // instead.
  alarm(20);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    std::atexit(WriteLateText);
    std::fputs("buffered", stdout);  // no line end: still in the stream's buffer
    // exit() would run the handler and give "bufferedlate", and _exit() alone would lose the
    // buffered text; the checks below accept neither.
    platform::EndProcess(42);
  }
  // While the parent held a write end, read would never see the end of the pipe if the child had
  // written nothing.
  close(out[1]);
  int status = 0;
  waitpid(child, &status, 0);
  char text[64] = {};
  ssize_t got = read(out[0], text, sizeof text - 1);
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(std::string(text, got > 0 ? static_cast<size_t>(got) : 0), "buffered");
  alarm(0);
}

TEST(FarPointer, ResolvesToTheTextAndCountsTheOffsetIntoIt) {
  static const char kFirst[] = "first driver";
  static const char kSecond[] = "second driver";
  uint16_t segment1 = 0, offset1 = 0, segment2 = 0, offset2 = 0, again = 0, offsetAgain = 0;
  platform::MakeFarPointer(kFirst, segment1, offset1);
  platform::MakeFarPointer(kSecond, segment2, offset2);
  platform::MakeFarPointer(kFirst, again, offsetAgain);
  EXPECT_STREQ(platform::FarText(segment1, offset1), kFirst);
  EXPECT_STREQ(platform::FarText(segment2, offset2), kSecond);
  EXPECT_EQ(again, segment1) << "one text, one pointer";
  // "first " is six characters long, so an offset six higher lands on "driver".
  EXPECT_STREQ(platform::FarText(segment1, static_cast<uint16_t>(offset1 + 6)), "driver");
  EXPECT_STREQ(platform::FarText(segment1, 500), "");
  EXPECT_STREQ(platform::FarText(0x0000, 0x0000), "");
}

// A door session's calls as a door makes them.
using doortest::Fossil;

TEST(ScriptedFossil, PlaysItsScriptAndRecordsEveryCall) {
  platform::ScriptedFossil fossil;
  fossil.Install();
  fossil.identification = "Test driver";
  fossil.QueueInput("ab");
  fossil.DropCarrierAfterStatusCalls(2);

  EXPECT_EQ(Fossil(0x04, 3), platform::kFossilSignature);
  uint8_t block[100] = {};
  doortest::FossilInformation(block, sizeof block, 3);
  // The block holds the pointer low byte first, with the offset in bytes 4 and 5 and the segment
  // in 6 and 7.
  EXPECT_STREQ(platform::FarText(static_cast<uint16_t>(block[6] | block[7] << 8),
                                 static_cast<uint16_t>(block[4] | block[5] << 8)),
               "Test driver");
  Fossil(0x01, 3, 'H');
  Fossil(0x01, 3, 'i');
  uint16_t first = Fossil(0x03, 3);
  EXPECT_EQ(Fossil(0x02, 3), 'a');
  uint16_t second = Fossil(0x03, 3);
  EXPECT_EQ(Fossil(0x02, 3), 'b');
  uint16_t third = Fossil(0x03, 3);
  EXPECT_EQ(Fossil(0x02, 3), 0x8000);
  Fossil(0x08, 3);
  Fossil(0x05, 3);

  // 0100h is the waiting byte and 0080h the carrier. Each status was taken before the receive that
  // follows it, so the first two still see a and b.
  EXPECT_EQ(first & 0x0180, 0x0180) << "a byte waits, carrier on";
  EXPECT_EQ(second & 0x0180, 0x0180);
  EXPECT_EQ(third & 0x0180, 0x0000) << "nothing waits, and the carrier went after two calls";
  EXPECT_EQ(fossil.transmitted, "Hi");
  EXPECT_EQ(fossil.receivesWithoutInput, 1);
  // Transmit, receive and status calls are left out of this list, but fossil.calls has them: entry
  // 1 is the information call and entry 2 the first transmit.
  EXPECT_EQ(fossil.SessionFunctions(), (std::vector<uint8_t>{0x04, 0x1B, 0x08, 0x05}));
  EXPECT_EQ(fossil.calls.at(1).cx, 100);
  EXPECT_EQ(fossil.calls.at(2).al, 'H');
  for (const platform::FossilCall& call : fossil.calls) EXPECT_EQ(call.port, 3);
}

TEST(ScriptedFossil, AnInitialiseAnswerOtherThanTheSignatureAndOnlyPort) {
  platform::ScriptedFossil fossil;
  fossil.Install();
  fossil.onlyPort = 1;
  EXPECT_EQ(Fossil(0x04, 1), platform::kFossilSignature);
  EXPECT_NE(Fossil(0x04, 0), platform::kFossilSignature);
  fossil.initialiseAnswer = 0x1955;
  EXPECT_EQ(Fossil(0x04, 1), 0x1955);
  int statusCalls = 0;
  fossil.onCall = [&statusCalls](platform::ScriptedFossil& self, const platform::FossilCall& call) {
    // The hook runs before the status is answered, so a key queued during the second call already
    // shows in its result. The counter moves only for function 03h, as && stops at a false left
    // side.
    if (call.function == 0x03 && ++statusCalls == 2) self.QueueInput("k");
  };
  EXPECT_FALSE(Fossil(0x03, 1) & 0x0100);
  EXPECT_TRUE(Fossil(0x03, 1) & 0x0100) << "the hook queued a key on the second status call";
}

}  // namespace
