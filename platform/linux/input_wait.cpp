// The idle wait. One poll() covers every registered source of input and,
// while a FOSSIL port has output queued, that port's output descriptor too:
// when it becomes writable the queue is drained and the wait goes on, so
// output keeps leaving while the door waits for a key. Only input (or a stop
// signal) ends the wait early.
#include "platform/linux/input_wait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <chrono>

#include "platform/fossil_transport.h"
#include "platform/linux/stop_signal_poll.h"
#include "platform/stop_signals.h"

namespace platform {

namespace {

constexpr int kMaxSources = 16;
constexpr int kMaxOutputs = 8;

// A slot of the source table.
struct SourceSlot {
  bool used = false;
  InputSource source;
};

SourceSlot waitSources[kMaxSources];

// True when some source holds input already taken off its descriptor.
bool AnySourcePending() {
  for (const SourceSlot& slot : waitSources) {
    if (slot.used && slot.source.pending != nullptr && slot.source.pending(slot.source.context)) {
      return true;
    }
  }
  return false;
}

// Milliseconds left until the deadline, rounded up so that a wait never
// ends a hair early and loops once more for nothing.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

// The time from now to a deadline on the monotonic clock; zero once it has
// passed.
timespec TimeLeft(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long left = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                   (deadline.tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  return timespec{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
}

}  // namespace

int AddInputSource(const InputSource& source) {
  for (int slot = 0; slot < kMaxSources; ++slot) {
    if (!waitSources[slot].used) {
      waitSources[slot].used = true;
      waitSources[slot].source = source;
      return slot;
    }
  }
  return -1;
}

void RemoveInputSource(int slot) {
  if (slot < 0 || slot >= kMaxSources) return;
  waitSources[slot] = SourceSlot{};
}

int IdleWaitMilliseconds() {
  // The machine's monotonic clock, which the door session clock counts in
  // whole seconds too; read here directly, so that a test clock that moves
  // on at every reading is not moved by the wait.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long intoSecond = now.tv_nsec / 1000000;
  return static_cast<int>(1000 - intoSecond) + 1;
}

bool WaitForInput(int milliseconds) {
  FossilDrainOutput();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  // Set when a writable output made no progress: from then on this wait
  // polls input only, so a descriptor that keeps reporting writable cannot
  // turn the wait into a spin.
  bool watchOutput = true;
  for (bool first = true;; first = false) {
    if (StopSignalReceived() || AnySourcePending()) return true;
    int left = MillisecondsLeft(deadline);
    if (left == 0 && !first) return false;

    pollfd fds[kMaxSources + kMaxOutputs];
    int slotOf[kMaxSources];
    int inputs = 0;
    for (int slot = 0; slot < kMaxSources; ++slot) {
      if (waitSources[slot].used && waitSources[slot].source.fd >= 0) {
        fds[inputs] = pollfd{waitSources[slot].source.fd, POLLIN, 0};
        slotOf[inputs] = slot;
        ++inputs;
      }
    }
    int outputs = 0;
    if (watchOutput) {
      int outputFds[kMaxOutputs];
      outputs = FossilOutputDescriptors(outputFds, kMaxOutputs);
      for (int i = 0; i < outputs; ++i) fds[inputs + i] = pollfd{outputFds[i], POLLOUT, 0};
    }

    int ready = PollUntilStopped(fds, static_cast<unsigned long>(inputs + outputs), left);
    if (ready < 0) {
      if (errno == EINTR) continue;  // a stop signal is seen at the top; others wait on
      return false;
    }
    if (ready == 0) return false;

    bool input = false;
    for (int i = 0; i < inputs; ++i) {
      if (fds[i].revents & POLLNVAL) {
        // A descriptor closed behind the table's back would report this on
        // every poll; it can never give input again.
        waitSources[slotOf[i]].source.fd = -1;
      } else if (fds[i].revents != 0) {
        input = true;
      }
    }
    if (input) return true;
    bool writable = false;
    for (int i = inputs; i < inputs + outputs; ++i) writable = writable || fds[i].revents != 0;
    if (writable && !FossilDrainOutput()) watchOutput = false;
  }
}

void IdleSleep(int milliseconds) {
  FossilDrainOutput();
  // An absolute deadline on the monotonic clock, kept to the nanosecond: a
  // poll() given whole milliseconds is rounded up and then allowed a slack
  // of a thousandth of its timeout, which made a one-second pause run up to
  // two milliseconds long.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long total = static_cast<long long>(deadline.tv_nsec) +
                          static_cast<long long>(milliseconds < 0 ? 0 : milliseconds) * 1000000LL;
  deadline.tv_sec += static_cast<time_t>(total / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(total % 1000000000LL);
  bool watchOutput = true;  // as in WaitForInput: no spin on a writable stall
  for (;;) {
    int outputFds[kMaxOutputs];
    const int outputs = watchOutput ? FossilOutputDescriptors(outputFds, kMaxOutputs) : 0;
    if (outputs == 0) {
      // Nothing to keep leaving: sleep to the deadline. A stop signal
      // interrupts the sleep, and it sleeps on.
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
      }
      return;
    }
    timespec left = TimeLeft(deadline);
    if (left.tv_sec == 0 && left.tv_nsec == 0) return;
    pollfd fds[kMaxOutputs];
    for (int i = 0; i < outputs; ++i) fds[i] = pollfd{outputFds[i], POLLOUT, 0};
    // Plain ppoll(), no signal mask: a stop signal interrupts it, and the
    // loop sleeps on.
    if (ppoll(fds, static_cast<nfds_t>(outputs), &left, nullptr) > 0 && !FossilDrainOutput()) {
      watchOutput = false;
    }
  }
}

}  // namespace platform
