// The terminal's signals: each is only noted, its note taken once, and
// the wake descriptor is left empty after a look, so that the idle wait
// cannot keep waking for a signal already answered.
#include "platform/linux/terminal_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

using namespace platform;

namespace {

// True when the descriptor has input now.
bool Readable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, 0) == 1;
}

class TerminalSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wakeFd = WatchTerminalSignals();
    ASSERT_GE(wakeFd, 0);
  }
  void TearDown() override { UnwatchTerminalSignals(); }
  int wakeFd = -1;
};

TEST_F(TerminalSignalsTest, EachSignalIsNotedAndTakenOnceWithTheWakeDescriptorEmptied) {
  const struct {
    const char* what;
    int signals[3];
    bool resize;
    bool stop;
    bool resume;
  } cases[] = {
      {"a resize", {SIGWINCH, 0, 0}, true, false, false},
      // Noted, not acted on: the process is not stopped by the handler.
      {"a stop", {SIGTSTP, 0, 0}, false, true, false},
      {"a continue", {SIGCONT, 0, 0}, false, false, true},
      {"two resizes and a stop", {SIGWINCH, SIGWINCH, SIGTSTP}, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Readable(wakeFd));
    for (int number : c.signals) {
      if (number != 0) raise(number);
    }
    EXPECT_TRUE(Readable(wakeFd)) << "the idle wait would not wake";
    const TerminalSignals taken = TakeTerminalSignals();
    EXPECT_EQ(taken.resize, c.resize);
    EXPECT_EQ(taken.stop, c.stop);
    EXPECT_EQ(taken.resume, c.resume);
    EXPECT_FALSE(Readable(wakeFd)) << "a byte was left for a note already taken";
    EXPECT_FALSE(TakeTerminalSignals().Any());
  }
}

TEST_F(TerminalSignalsTest, NotesAndBytesLeftWhenTheWatchEndsAreForgotten) {
  raise(SIGWINCH);
  UnwatchTerminalSignals();
  ASSERT_EQ(WatchTerminalSignals(), wakeFd);
  EXPECT_FALSE(TakeTerminalSignals().Any());
  EXPECT_FALSE(Readable(wakeFd));
}

}  // namespace
