// The idle wait: it ends early for input and for stop signals, and only
// then; it sleeps out the slice otherwise.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "link_fixture.h"
#include "platform/linux/input_wait.h"
#include "platform/standins/stop_signals_for_tests.h"

namespace {

using link_test::Fossil;
using link_test::LinkTest;
using link_test::Pattern;
using link_test::ReadFrom;
using link_test::Transmit;

// A long wait: a wait that is not ended early fails the expectation (it
// returns false), so no test needs to measure time.
constexpr int kLongWaitMs = 20000;

// True while the thread sleeps in one of the kernel's waits: a poll or a
// sleep. The kernel names the call a thread is blocked in
// (/proc/self/task/<tid>/syscall); a thread that runs, or is between calls,
// shows none.
bool BlockedInAWait(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string first;
  if (!(file >> first) || first.empty() || first[0] < '0' || first[0] > '9') return false;
  const long call = std::strtol(first.c_str(), nullptr, 10);
  const long waits[] = {
      SYS_ppoll, SYS_pselect6, SYS_epoll_pwait, SYS_clock_nanosleep, SYS_nanosleep,
#ifdef SYS_poll
      SYS_poll,
#endif
#ifdef SYS_select
      SYS_select,
#endif
#ifdef SYS_epoll_wait
      SYS_epoll_wait,
#endif
  };
  for (long wait : waits) {
    if (call == wait) return true;
  }
  return false;
}

// Where the door's thread is with a wait or a sleep of the door's, as it
// says itself: on its way in, inside, or back out of it.
enum class Stage { Before, Inside, After };

// Waits until the door's thread is blocked in the kernel inside the wait:
// only then does an event come during the wait rather than before it.
// False once the thread is back out of it, or when ten seconds pass.
bool UntilBlockedInside(pid_t thread, const std::atomic<Stage>& stage) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const Stage now = stage;
    if (now == Stage::After || std::chrono::steady_clock::now() > bound) return false;
    if (now == Stage::Inside && BlockedInAWait(thread)) return true;
    usleep(200);
  }
}

// The caller sends only once the door is blocked in the wait, and the wait
// must not have ended before the caller began to send.
TEST_F(LinkTest, WaitEndsWhenTheCallerSends) {
  OpenLink();
  const pid_t door = gettid();
  std::atomic<Stage> stage{Stage::Before};
  std::atomic<bool> blocked{false};
  std::atomic<bool> sending{false};
  std::thread caller([&] {
    blocked = UntilBlockedInside(door, stage);
    sending = true;
    ASSERT_EQ(write(caller_, "a", 1), 1);
  });
  stage = Stage::Inside;
  EXPECT_TRUE(platform::WaitForInput(kLongWaitMs));
  stage = Stage::After;
  EXPECT_TRUE(sending) << "the wait ended before the caller sent";
  caller.join();
  EXPECT_TRUE(blocked) << "the door never blocked in the wait";
  EXPECT_TRUE(Fossil(0x03) & link_test::kDataReady);
}

TEST_F(LinkTest, WaitEndsAtOnceWhileReceivedBytesAreBuffered) {
  OpenLink();
  ASSERT_EQ(write(caller_, "ab", 2), 2);
  ASSERT_TRUE(platform::WaitForInput(kLongWaitMs));
  ASSERT_TRUE(Fossil(0x03) & link_test::kDataReady);  // both bytes now in the driver
  EXPECT_EQ(Fossil(0x02), 'a');
  // The descriptor is empty now; the driver's buffer still holds 'b'.
  EXPECT_TRUE(platform::WaitForInput(kLongWaitMs));
  EXPECT_EQ(Fossil(0x02), 'b');
}

// The signal comes once the door is blocked in the wait; one that came
// before it is the next test's.
TEST_F(LinkTest, WaitEndsWhenAStopSignalArrives) {
  OpenLink();
  const pthread_t door = pthread_self();
  const pid_t doorThread = gettid();
  std::atomic<Stage> stage{Stage::Before};
  std::atomic<bool> blocked{false};
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    blocked = UntilBlockedInside(doorThread, stage);
    sent = true;
    pthread_kill(door, SIGHUP);
  });
  stage = Stage::Inside;
  EXPECT_TRUE(platform::WaitForInput(kLongWaitMs));
  stage = Stage::After;
  EXPECT_TRUE(sent) << "the wait ended before the signal was sent";
  sender.join();
  EXPECT_TRUE(blocked) << "the door never blocked in the wait";
  EXPECT_EQ(platform::StopSignalNumber(), SIGHUP);
}

TEST_F(LinkTest, WaitEndsAtOnceForASignalThatCameBefore) {
  raise(SIGINT);
  EXPECT_TRUE(platform::WaitForInput(kLongWaitMs));
  EXPECT_EQ(platform::StopSignalNumber(), SIGINT);
}

TEST_F(LinkTest, WaitSleepsOutTheSliceWhenNothingComes) {
  OpenLink();
  EXPECT_FALSE(platform::WaitForInput(platform::kIdleSliceMs));
  EXPECT_FALSE(platform::WaitForInput(0));
}

TEST_F(LinkTest, WaitIgnoresTheLinkOnceTheCarrierIsGone) {
  // A hung-up descriptor reads as ready for ever; once the driver has seen
  // the hang-up it must not end every wait at once.
  OpenLink();
  CallerHangsUp();
  EXPECT_FALSE(Fossil(0x03) & link_test::kCarrier);
  EXPECT_FALSE(platform::WaitForInput(platform::kIdleSliceMs));
}

TEST_F(LinkTest, WhatWasSentBeforeASleepReachesTheCallerDuringIt) {
  OpenLink();
  Transmit("\a\a");  // the inactivity warning's bells, then its pause
  platform::IdleSleep(50);
  EXPECT_EQ(ReadFrom(caller_, 2, 0), "\a\a");
}

TEST_F(LinkTest, ALongSleepKeepsALargeQueueLeaving) {
  OpenLink();
  const std::string text = Pattern(40 * 1024);
  Transmit(text);
  std::string received;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    received = ReadFrom(caller_, text.size());
    done = true;
  });
  for (int turn = 0; turn < 100 && !done; ++turn) platform::IdleSleep(100);
  caller.join();
  EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes arrived";
}

// A sleep (the link start's pause among them) lasts its whole length when a
// stop signal comes in the middle of it, whether it sleeps plainly or keeps
// a queue leaving; the signal is noted for the door to act on afterwards.
TEST_F(LinkTest, AStopSignalDoesNotCutASleepShort) {
  struct Case {
    const char* name;
    size_t queued;  // bytes the caller never takes, so that they stay queued
  };
  const Case cases[] = {{"nothing queued", 0}, {"a queue that does not leave", 32 * 1024}};
  constexpr auto kSleep = std::chrono::milliseconds(300);
  OpenLink();
  const pthread_t door = pthread_self();
  const pid_t doorThread = gettid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.queued > 0) Transmit(Pattern(c.queued));
    // The signal is sent once the door is blocked in the sleep, and counts
    // only when the sleep had not returned by the time it was sent: a sender
    // held up past the sleep's end proves nothing, and the sleep is made
    // again.
    bool inTheMiddle = false;
    for (int attempt = 0; attempt < 5 && !inTheMiddle; ++attempt) {
      platform::ClearStopSignal();
      std::atomic<Stage> stage{Stage::Before};
      std::atomic<bool> sentDuring{false};
      std::thread sender([&] {
        if (!UntilBlockedInside(doorThread, stage)) return;
        pthread_kill(door, SIGHUP);
        sentDuring = stage == Stage::Inside;
      });
      stage = Stage::Inside;
      const auto start = std::chrono::steady_clock::now();
      platform::IdleSleep(static_cast<int>(kSleep.count()));
      stage = Stage::After;
      const auto slept = std::chrono::steady_clock::now() - start;
      sender.join();
      inTheMiddle = sentDuring;
      if (!inTheMiddle) continue;
      EXPECT_GE(slept, kSleep);
      EXPECT_EQ(platform::StopSignalNumber(), SIGHUP);
    }
    EXPECT_TRUE(inTheMiddle) << "no stop signal came while the door was inside the sleep";
    // The queue is still whole: the caller takes it while a flush sends it.
    std::string received;
    std::thread caller([&] { received = ReadFrom(caller_, c.queued); });
    Fossil(0x08);
    caller.join();
    EXPECT_EQ(received.size(), c.queued);
  }
}

// A source with nothing on its descriptor but input of its own.
bool AlwaysPending(void*) { return true; }

TEST(InputSources, BufferedInputOfASourceEndsTheWaitAndRemovalEndsTheWatch) {
  alarm(30);
  platform::ClearStopSignal();
  int slot = platform::AddInputSource(platform::InputSource{-1, AlwaysPending, nullptr});
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(platform::WaitForInput(kLongWaitMs));
  platform::RemoveInputSource(slot);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "z", 1), 1);
  slot = platform::AddInputSource(platform::InputSource{fds[0], nullptr, nullptr});
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(platform::WaitForInput(kLongWaitMs));
  platform::RemoveInputSource(slot);
  EXPECT_FALSE(platform::WaitForInput(platform::kIdleSliceMs)) << "a removed source is not watched";
  close(fds[0]);
  close(fds[1]);
  alarm(0);
}

TEST(InputSources, ADescriptorClosedBehindTheTablesBackDoesNotEndWaits) {
  alarm(30);
  platform::ClearStopSignal();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int slot = platform::AddInputSource(platform::InputSource{fds[0], nullptr, nullptr});
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(platform::WaitForInput(platform::kIdleSliceMs));
  platform::RemoveInputSource(slot);
  alarm(0);
}

}  // namespace
