// The idle wait: it ends early for input and for stop signals, and only
// then; it sleeps out the slice otherwise.
#include <pthread.h>

#include <atomic>
#include <chrono>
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

TEST_F(LinkTest, WaitEndsWhenTheCallerSends) {
  OpenLink();
  std::thread caller([&] {
    usleep(50 * 1000);
    ASSERT_EQ(write(caller_, "a", 1), 1);
  });
  EXPECT_TRUE(platform::WaitForInput(kLongWaitMs));
  caller.join();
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

TEST_F(LinkTest, WaitEndsWhenAStopSignalArrives) {
  OpenLink();
  pthread_t door = pthread_self();
  std::thread sender([door] {
    usleep(50 * 1000);
    pthread_kill(door, SIGHUP);
  });
  EXPECT_TRUE(platform::WaitForInput(kLongWaitMs));
  sender.join();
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ClearStopSignal();
    if (c.queued > 0) Transmit(Pattern(c.queued));
    pthread_t door = pthread_self();
    std::thread sender([door] {
      usleep(50 * 1000);
      pthread_kill(door, SIGHUP);
    });
    const auto start = std::chrono::steady_clock::now();
    platform::IdleSleep(static_cast<int>(kSleep.count()));
    const auto slept = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_GE(slept, kSleep);
    EXPECT_EQ(platform::StopSignalNumber(), SIGHUP);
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
