// The wait for a byte range lock (lock_wait.h), woken by the release itself.
//
// The range is asked for once without waiting. When another open file
// description holds it, a thread of its own waits in a blocking
// fcntl(F_OFD_SETLKW) on a duplicate of the caller's descriptor: an
// open-file-description lock belongs to the description, which a duplicate
// shares, not to the thread or the descriptor, so once taken it is the
// caller's. Meanwhile the calling thread sleeps in the FOSSIL driver's
// hang-up wait, which keeps the caller's output leaving and takes the
// caller's keys, and which also wakes when the waiting thread writes its
// eventfd.
//
// To give up, the calling thread sets the waiting thread's flag and
// interrupts its fcntl() with a signal, again and again until the thread
// says it is done (a signal that lands just before the call is spent on
// nothing). A range that the thread took in that same moment is let go, by
// whichever of the two sees it first. A file system whose lock waits no
// signal cuts short (a FUSE server that ignores interrupts, say) could keep
// the thread in fcntl() for as long as the holder holds on; the calling
// thread does not wait for it beyond kAbandonAfterMs. The thread then ends
// by itself whenever its fcntl() returns, letting go of the range if it got
// it, and closes what it used: its own duplicate, never a descriptor that
// the caller may have closed and opened anew meanwhile.
//
// The waiting thread lives only as long as one wait and blocks every signal
// but its interrupt, so that stop signals still reach the calling thread.
// Where no thread can be started (a process limit, no descriptor left),
// the range is tried again every kLockRetryMs instead.
#include "platform/lock_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>

#include "platform/fossil_transport.h"
#include "platform/linux/byte_range.h"
#include "platform/stop_signals.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the calling thread waits for the waiting thread to end before
// it interrupts it again.
constexpr int kInterruptRepeatMs = 1;
// How long it goes on interrupting before it leaves the thread to end by
// itself.
constexpr int kAbandonAfterMs = 100;

// The signal that interrupts the waiting thread's fcntl(): a real-time one
// that nothing else in the door uses. Its handler does nothing; installed
// without SA_RESTART, it makes the blocked fcntl() return EINTR.
int InterruptSignal() { return SIGRTMIN + 1; }

extern "C" void IgnoreInterrupt(int) {}

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = IgnoreInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(InterruptSignal(), &action, nullptr);
}

// What the calling thread and the waiting thread share for one wait. It is
// freed by the last of the two to let go of it.
struct Waiter {
  int fd = -1;    // the waiting thread's duplicate of the caller's descriptor
  struct flock range {};
  int done = -1;  // eventfd the waiting thread writes as it ends
  std::atomic<bool> giveUp{false};  // set by the calling thread before it interrupts
  std::atomic<int> holders{2};
  int result = 0;  // 0 when the range was taken, or the errno; read after done
  pthread_t thread{};
};

void LetGo(int fd, const struct flock& taken) {
  struct flock range = taken;
  range.l_type = F_UNLCK;
  while (fcntl(fd, F_OFD_SETLK, &range) != 0 && errno == EINTR) {
  }
}

void Release(Waiter* waiter) {
  if (waiter->holders.fetch_sub(1) != 1) return;
  close(waiter->fd);
  close(waiter->done);
  delete waiter;
}

extern "C" void* WaitInThread(void* argument) {
  Waiter* waiter = static_cast<Waiter*>(argument);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, InterruptSignal());
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  int result = EINTR;
  while (!waiter->giveUp.load()) {
    if (fcntl(waiter->fd, F_OFD_SETLKW, &waiter->range) == 0) {
      result = 0;
      break;
    }
    if (errno != EINTR) {
      result = errno;
      break;
    }
  }
  // Taken after the caller gave up: it is not the caller's to keep.
  if (result == 0 && waiter->giveUp.load()) {
    LetGo(waiter->fd, waiter->range);
    result = EINTR;
  }
  waiter->result = result;
  const uint64_t one = 1;
  while (write(waiter->done, &one, sizeof one) < 0 && errno == EINTR) {
  }
  Release(waiter);
  return nullptr;
}

// Starts the waiting thread on its own duplicate of fd, with every signal
// blocked but its interrupt; nullptr when no thread (or no descriptor) can
// be had.
Waiter* StartWaiter(int fd, const struct flock& range) {
  Waiter* waiter = new (std::nothrow) Waiter;
  if (waiter == nullptr) return nullptr;
  waiter->range = range;
  waiter->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  waiter->done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (waiter->fd >= 0 && waiter->done >= 0) {
    InstallInterruptHandler();
    // The thread starts with the mask of the thread that makes it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int made = pthread_create(&waiter->thread, nullptr, WaitInThread, waiter);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (made == 0) return waiter;
  }
  if (waiter->fd >= 0) close(waiter->fd);
  if (waiter->done >= 0) close(waiter->done);
  delete waiter;
  return nullptr;
}

// Collects the waiting thread once it has said it is done; answers its
// result.
int JoinWaiter(Waiter* waiter) {
  pthread_join(waiter->thread, nullptr);
  const int result = waiter->result;
  Release(waiter);
  return result;
}

// Ends the wait of the waiting thread, which leaves nothing of the range
// held by the caller's description.
void StopWaiter(Waiter* waiter, int fd) {
  waiter->giveUp.store(true);
  const Clock::time_point abandon = Clock::now() + std::chrono::milliseconds(kAbandonAfterMs);
  for (;;) {
    pthread_kill(waiter->thread, InterruptSignal());
    pollfd done{waiter->done, POLLIN, 0};
    if (poll(&done, 1, kInterruptRepeatMs) > 0) break;
    if (Clock::now() >= abandon) {
      // It ends by itself, and lets go of the range if it ever gets it.
      pthread_detach(waiter->thread);
      Release(waiter);
      return;
    }
  }
  const struct flock range = waiter->range;
  // Taken just before the thread saw the flag.
  if (JoinWaiter(waiter) == 0) LetGo(fd, range);
}

// Milliseconds to the deadline, rounded up; 0 or less once it has passed.
long long Left(Clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// One try without waiting: true when it is settled (taken or failed), with
// the result; false when another holds the range.
bool TryOnce(int fd, struct flock& range, RangeLockResult& result) {
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &range) == 0) {
      result = {RangeLockEnd::Taken, 0};
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    result = {RangeLockEnd::Failed, errno};
    return true;
  }
}

// The wait where no thread can be started: the range is tried again every
// kLockRetryMs, sleeping in the hang-up wait between tries.
RangeLockResult RetryUntil(int fd, struct flock& range, Clock::time_point deadline) {
  RangeLockResult result;
  for (;;) {
    const long long left = Left(deadline);
    if (left <= 0) return {RangeLockEnd::Bound, 0};
    const int pause = left < kLockRetryMs ? static_cast<int>(left) : kLockRetryMs;
    if (FossilWaitForHangUp(pause)) return {RangeLockEnd::HungUp, 0};
    if (TryOnce(fd, range, result)) return result;
    if (StopSignalReceived()) return {RangeLockEnd::Stopped, 0};
  }
}

}  // namespace

RangeLockResult LockRangeWaiting(int fd, uint32_t offset, uint32_t length, int boundMs) {
  struct flock range = ByteRange(F_WRLCK, offset, length);
  RangeLockResult result;
  if (TryOnce(fd, range, result)) return result;
  // Another holds the range. The wait gives up, with nothing taken, on a
  // stop signal, a hang-up of the caller or the end of the bound.
  if (StopSignalReceived()) return {RangeLockEnd::Stopped, 0};
  if (boundMs <= 0) return {RangeLockEnd::Bound, 0};
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  Waiter* waiter = StartWaiter(fd, range);
  if (waiter == nullptr) return RetryUntil(fd, range, deadline);

  RangeLockEnd end = RangeLockEnd::Bound;
  for (;;) {
    const long long left = Left(deadline);
    if (left <= 0) break;
    const FossilWaitEnd woken = FossilWaitForHangUpOrReady(static_cast<int>(left), waiter->done);
    if (woken == FossilWaitEnd::Ready) {
      const int error = JoinWaiter(waiter);
      return error == 0 ? RangeLockResult{RangeLockEnd::Taken, 0} : RangeLockResult{RangeLockEnd::Failed, error};
    }
    if (woken == FossilWaitEnd::HangUp) {
      end = RangeLockEnd::HungUp;
      break;
    }
    if (StopSignalReceived()) {
      end = RangeLockEnd::Stopped;
      break;
    }
  }
  StopWaiter(waiter, fd);
  return {end, 0};
}

}  // namespace platform
