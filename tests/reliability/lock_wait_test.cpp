// The door program waiting for a lock that another process holds: the lock
// between nodes on a list (ACTIVE10.LCK) or the caller's record in
// USERS.DAT. The wait ends after the bound of DOOR_LOCK_WAIT, at once on
// SIGTERM and at once when the caller hangs up; each time the door ends by
// itself with code 0, reports the locked file, and nothing is spent. Two
// nodes redeeming the same ID behind a held record both end that way, and
// the ID is granted at most once: here never, and once afterwards. A
// waiting door is a request that the kernel queues on the lock, so the
// holder's release serves it, ahead of a waiter that came after it; a door
// that cannot start the thread that waits (strace makes every clone fail)
// still waits within the bound, takes the lock once it is let go and ends
// at once on SIGTERM.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "script_checks.h"
#include "sweep_runs.h"
#include "tests/support/held_lock.h"
#include "tests/support/queued_locks.h"

namespace {

using namespace reliability;

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A bound for the door's own lock wait that no test waits out: only a stop
// or a hang-up ends the wait before the test's bounds pass.
constexpr const char* kLongBound = "600";

// The door programs that a process of this test (this one, or strace that
// it started) has started and that still run.
std::set<pid_t> ChildDoors(pid_t parent = getpid()) {
  std::set<pid_t> doors;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return doors;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::string stat;
    if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) continue;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(morven)") == std::string::npos) continue;
    // After the name: the state, then the parent.
    if (std::atoi(stat.c_str() + close + 4) == parent) doors.insert(pid);
  }
  closedir(proc);
  return doors;
}

// The one door started since `known` was taken, or -1.
pid_t NewDoor(const std::set<pid_t>& known, pid_t parent = getpid()) {
  for (pid_t pid : ChildDoors(parent)) {
    if (known.count(pid) == 0) return pid;
  }
  return -1;
}

// True when the process has a file of that name open.
bool HasOpen(pid_t pid, const std::string& name) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* descriptors = opendir(folder.c_str());
  if (descriptors == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(descriptors)) {
    char target[4096];
    const ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string path(target, static_cast<size_t>(length));
    if (path.size() > name.size() && path.compare(path.size() - name.size() - 1, name.size() + 1, "/" + name) == 0) {
      found = true;
    }
  }
  closedir(descriptors);
  return found;
}

// True when the process sleeps.
bool Sleeping(pid_t pid) {
  std::string stat;
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Waits until the door sleeps with every named file open: inside the lock
// wait whose files those are. The door is read meanwhile.
bool WaitUntilWaiting(doortest::DoorOnLink& door, pid_t pid, const std::vector<std::string>& open,
                      const std::string& notOpen = "") {
  const long long deadline = NowMs() + kStepBoundMs;
  while (NowMs() < deadline) {
    bool all = Sleeping(pid) && (notOpen.empty() || !HasOpen(pid, notOpen));
    for (const std::string& name : open) all = all && HasOpen(pid, name);
    if (all) return true;
    door.Idle(10);
  }
  return false;
}

// True when the door reported error 33 at the lock of the named file: the
// report gives the file as the door found it, a list's lock file by its
// place beside the list, so it is matched by its end.
bool ReportsLockError(const std::string& errors, const std::string& where) {
  size_t at = 0;
  while ((at = errors.find("File error 33 at ", at)) != std::string::npos) {
    const size_t end = errors.find('\n', at);
    const std::string line = errors.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string tail = where + ".";
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      const char before = line[line.size() - tail.size() - 1];
      if (before == ' ' || before == '/') return true;
    }
    at += 1;
  }
  return false;
}

// What is held, and how the wait is to end.
enum class Held { ListLock, UserRecord };
enum class Ending { Bound, Sigterm, HangUp };

// The BBS without delivered lists: the list's lock is first taken for the
// lookup of the ID, not for a merge.
BbsPlan NoDeliveries() {
  BbsPlan plan;
  plan.delivered10 = 0;
  plan.delivered25 = 0;
  return plan;
}

// Holds the lock of the case on the BBS.
doortest::HeldLock HoldFor(const TestBbs& bbs, Held held) {
  if (held == Held::ListLock) return doortest::HeldLock(bbs.doorDirectory() + "/ACTIVE10.LCK", 0, 1);
  return doortest::HeldLock(bbs.usersFile(), static_cast<off_t>(kCallerRecord) * kUserRecordSize, kUserRecordSize);
}

// The caller answers the continue question and types the ID, which the
// field echoes.
bool TypeTheId(doortest::DoorOnLink& door, const std::string& id) {
  if (!door.WaitForAfter(kContinueQuestion, 0, kStepBoundMs)) return false;
  door.Send("Y");
  if (!door.WaitForAfter(kIdPrompt, 0, kStepBoundMs)) return false;
  const size_t prompt = door.Received().rfind(kIdPrompt);
  door.Send(id + "\r");
  return door.WaitForAfter(id, prompt, kStepBoundMs);
}

void EndTheWait(doortest::DoorOnLink& door, Ending ending) {
  if (ending == Ending::Sigterm) door.Signal(SIGTERM);
  if (ending == Ending::HangUp) door.HangUp();
}

// Restores DOOR_LOCK_WAIT as the test found it.
class LockWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* value = std::getenv("DOOR_LOCK_WAIT");
    if (value != nullptr) saved_ = value;
    hadSetting_ = value != nullptr;
  }
  void TearDown() override {
    if (hadSetting_) {
      setenv("DOOR_LOCK_WAIT", saved_.c_str(), 1);
    } else {
      unsetenv("DOOR_LOCK_WAIT");
    }
  }

 private:
  std::string saved_;
  bool hadSetting_ = false;
};

TEST_F(LockWaits, AHeldLockIsGivenUpAtTheBoundOnSigtermOrAHangUpWithNothingSpent) {
  const struct {
    const char* what;
    Held held;
    Ending ending;
  } cases[] = {
      {"list lock, the bound passes", Held::ListLock, Ending::Bound},
      {"list lock, SIGTERM", Held::ListLock, Ending::Sigterm},
      {"list lock, the caller hangs up", Held::ListLock, Ending::HangUp},
      {"user record, the bound passes", Held::UserRecord, Ending::Bound},
      {"user record, SIGTERM", Held::UserRecord, Ending::Sigterm},
      {"user record, the caller hangs up", Held::UserRecord, Ending::HangUp},
  };
  const std::string id = ActiveId(ListKind::Ten, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("DOOR_LOCK_WAIT", c.ending == Ending::Bound ? "1" : kLongBound, 1);
    TestBbs bbs(NoDeliveries());
    ASSERT_TRUE(bbs.made());
    doortest::HeldLock lock = HoldFor(bbs, c.held);
    ASSERT_TRUE(lock.Held());
    ScriptResult result;
    result.before = ReadBbsState(bbs);
    RunDays days = TodayAsFirstDay();

    const std::set<pid_t> known = ChildDoors();
    doortest::DoorOnLink door;
    ASSERT_TRUE(door.Start(DoorLaunchOn(bbs)));
    const long long typed = NowMs();
    ASSERT_TRUE(TypeTheId(door, id)) << door.Received();
    const pid_t pid = NewDoor(known);
    ASSERT_GT(pid, 0);
    if (c.held == Held::ListLock) {
      ASSERT_TRUE(WaitUntilWaiting(door, pid, {"ACTIVE10.LCK"})) << door.Errors();
    } else {
      // The record is locked before the list: a node waiting for it holds
      // no list's lock that other nodes would wait for.
      ASSERT_TRUE(WaitUntilWaiting(door, pid, {"USERS.DAT"}, "ACTIVE10.LCK")) << door.Errors();
    }
    // The caller is not left without a word while the door waits.
    EXPECT_TRUE(door.WaitForAfter(kChecking, 0, kStepBoundMs)) << door.Received();
    EndTheWait(door, c.ending);
    ASSERT_NE(door.Finish(kEndBoundMs), doortest::kKilledAtBound) << "the wait did not end: " << door.Errors();
    NoteLastDay(days);
    EXPECT_EQ(door.Process().EndText(), "exit code 0");
    if (c.ending == Ending::Bound) {
      EXPECT_GE(NowMs() - typed, 1000);
      // A caller who is still there is told, in light red on a line of its
      // own, before the closing lines.
      const size_t busy = door.Received().find("...\r\n\x1b[1;31;40mThe door is busy. Please try again later.\r\n");
      EXPECT_NE(busy, std::string::npos) << door.Received();
      EXPECT_LT(busy, door.Received().find(kClosingLine)) << door.Received();
    }
    const std::string where = c.held == Held::ListLock ? "ACTIVE10.LCK lock" : "USERS.DAT lock";
    EXPECT_TRUE(ReportsLockError(door.Errors(), where)) << door.Errors();
    if (c.ending != Ending::HangUp) {
      EXPECT_NE(door.Received().find(kClosingLine), std::string::npos) << door.Received();
    }

    result.after = ReadBbsState(bbs);
    const Verdict verdict = CheckScriptFiles(result, days, id);
    EXPECT_TRUE(verdict.Holds()) << verdict.Text();
    EXPECT_FALSE(verdict.granted);
    EXPECT_FALSE(verdict.backupLeft);
    EXPECT_EQ(result.after.users, result.before.users);
    const std::string* list = result.after.Door("ACTIVE10.DAT");
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->find(id + "\r\n"), std::string::npos) << "the ID stays redeemable";
  }
}

TEST_F(LockWaits, AMergeBehindAHeldListLockIsGivenUpAndTheDeliveredListStays) {
  setenv("DOOR_LOCK_WAIT", "1", 1);
  TestBbs bbs;  // with delivered lists of both kinds
  ASSERT_TRUE(bbs.made());
  doortest::HeldLock lock = HoldFor(bbs, Held::ListLock);
  ASSERT_TRUE(lock.Held());
  ScriptResult result;
  result.before = ReadBbsState(bbs);
  RunDays days = TodayAsFirstDay();
  doortest::DoorOnLink door;
  ASSERT_TRUE(door.Start(DoorLaunchOn(bbs)));
  ASSERT_TRUE(door.WaitForAfter(kContinueQuestion, 0, kStepBoundMs));
  door.Send("Y");
  ASSERT_NE(door.Finish(kEndBoundMs), doortest::kKilledAtBound) << door.Errors();
  NoteLastDay(days);
  EXPECT_EQ(door.Process().EndText(), "exit code 0");
  EXPECT_TRUE(ReportsLockError(door.Errors(), "ACTIVE10.LCK lock")) << door.Errors();
  EXPECT_EQ(door.Received().find(kIdPrompt), std::string::npos);
  result.after = ReadBbsState(bbs);
  const Verdict verdict = CheckScriptFiles(result, days, "");
  EXPECT_TRUE(verdict.Holds()) << verdict.Text();
  EXPECT_EQ(verdict.idsInListAndDelivered, 0);
  // Neither list took anything; both delivered lists wait for a later run.
  for (const char* name : {"ACTIVE10.DAT", "ACTIVE25.DAT", "ZUNA10.TXT", "ZUNA25.TXT"}) {
    ASSERT_NE(result.after.Door(name), nullptr) << name;
    EXPECT_EQ(*result.after.Door(name), *result.before.Door(name)) << name;
  }
}

TEST_F(LockWaits, TwoNodesBehindAHeldUserRecordBothEndAndTheIdIsGrantedAtMostOnce) {
  const struct {
    const char* what;
    Ending first;   // the node whose caller typed the ID first
    Ending second;  // the node whose caller typed it next: behind the same record
  } cases[] = {
      {"SIGTERM to the first, the second's caller hangs up", Ending::Sigterm, Ending::HangUp},
      {"the first's caller hangs up, SIGTERM to the second", Ending::HangUp, Ending::Sigterm},
  };
  const std::string id = ActiveId(ListKind::Ten, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("DOOR_LOCK_WAIT", kLongBound, 1);
    TestBbs bbs(NoDeliveries());
    ASSERT_TRUE(bbs.made());
    doortest::HeldLock record = HoldFor(bbs, Held::UserRecord);
    ASSERT_TRUE(record.Held());
    const BbsState before = ReadBbsState(bbs);

    // Both nodes' callers are the same user, with the same ID.
    std::set<pid_t> known = ChildDoors();
    doortest::DoorOnLink first;
    ASSERT_TRUE(first.Start(DoorLaunchOn(bbs)));
    ASSERT_TRUE(TypeTheId(first, id)) << first.Received();
    const pid_t firstPid = NewDoor(known);
    ASSERT_GT(firstPid, 0);
    ASSERT_TRUE(WaitUntilWaiting(first, firstPid, {"USERS.DAT"}, "ACTIVE10.LCK")) << first.Errors();
    known.insert(firstPid);
    doortest::DoorOnLink second;
    ASSERT_TRUE(second.Start(DoorLaunchOn(bbs)));
    ASSERT_TRUE(TypeTheId(second, id)) << second.Received();
    const pid_t secondPid = NewDoor(known);
    ASSERT_GT(secondPid, 0);
    ASSERT_TRUE(WaitUntilWaiting(second, secondPid, {"USERS.DAT"}, "ACTIVE10.LCK")) << second.Errors();

    EndTheWait(first, c.first);
    EndTheWait(second, c.second);
    EXPECT_NE(first.Finish(kEndBoundMs), doortest::kKilledAtBound) << first.Errors();
    EXPECT_NE(second.Finish(kEndBoundMs), doortest::kKilledAtBound) << second.Errors();
    EXPECT_EQ(first.Process().EndText(), "exit code 0");
    EXPECT_EQ(second.Process().EndText(), "exit code 0");
    EXPECT_TRUE(ReportsLockError(first.Errors(), "USERS.DAT lock")) << first.Errors();
    EXPECT_TRUE(ReportsLockError(second.Errors(), "USERS.DAT lock")) << second.Errors();

    // Nothing granted, the ID in its list once, no backup left.
    const BbsState after = ReadBbsState(bbs);
    EXPECT_EQ(after.users, before.users);
    const std::string* list = after.Door("ACTIVE10.DAT");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, *before.Door("ACTIVE10.DAT"));
    EXPECT_EQ(after.Door("ACTIVE10.BAK"), nullptr);

    // Once the record is free, the ID is granted once, and then no more.
    record.LetGo();
    for (const char* screen : {"Your $10 subscription is active.", "Subscription ID not found."}) {
      doortest::DoorOnLink next;
      ASSERT_TRUE(next.Start(DoorLaunchOn(bbs)));
      ASSERT_TRUE(TypeTheId(next, id)) << next.Received();
      ASSERT_NE(next.Finish(kEndBoundMs), doortest::kKilledAtBound) << next.Errors();
      EXPECT_NE(next.Received().find(screen), std::string::npos) << screen << ": " << next.Received();
    }
    const BbsState last = ReadBbsState(bbs);
    const std::string* spent = last.Door("ACTIVE10.DAT");
    ASSERT_NE(spent, nullptr);
    EXPECT_EQ(spent->find(id), std::string::npos);
  }
}

TEST_F(LockWaits, AnUnknownIdWaitsForNoLockThatAnotherNodeHolds) {
  // Another node of the same caller holds the record and is inside both
  // lists' rewrites; a lookup that finds nothing needs none of it.
  setenv("DOOR_LOCK_WAIT", kLongBound, 1);
  TestBbs bbs(NoDeliveries());
  ASSERT_TRUE(bbs.made());
  doortest::HeldLock record = HoldFor(bbs, Held::UserRecord);
  doortest::HeldLock list10(bbs.doorDirectory() + "/ACTIVE10.LCK", 0, 1);
  doortest::HeldLock list25(bbs.doorDirectory() + "/ACTIVE25.LCK", 0, 1);
  ASSERT_TRUE(record.Held() && list10.Held() && list25.Held());
  ScriptResult result;
  result.before = ReadBbsState(bbs);
  RunDays days = TodayAsFirstDay();
  doortest::DoorOnLink door;
  ASSERT_TRUE(door.Start(DoorLaunchOn(bbs)));
  ASSERT_TRUE(TypeTheId(door, kUnknownId)) << door.Received();
  ASSERT_NE(door.Finish(kEndBoundMs), doortest::kKilledAtBound) << "the lookup waited: " << door.Errors();
  NoteLastDay(days);
  EXPECT_EQ(door.Process().EndText(), "exit code 0");
  EXPECT_NE(door.Received().find("Subscription ID not found."), std::string::npos) << door.Received();
  EXPECT_EQ(door.Errors().find("File error"), std::string::npos) << door.Errors();
  result.after = ReadBbsState(bbs);
  const Verdict verdict = CheckScriptFiles(result, days, kUnknownId);
  EXPECT_TRUE(verdict.Holds()) << verdict.Text();
  EXPECT_FALSE(verdict.granted);
  EXPECT_EQ(result.after.users, result.before.users);
  // The attempt is logged all the same.
  const std::string* log = result.after.Door("ZUNA_LOG.TXT");
  ASSERT_NE(log, nullptr);
  EXPECT_NE(log->find(kUnknownId), std::string::npos) << *log;
  EXPECT_NE(log->find("INVALID"), std::string::npos) << *log;
}

// Waits until the kernel holds `count` blocked requests for the lock file;
// the door is read meanwhile.
bool WaitUntilQueued(doortest::DoorOnLink& door, const std::string& lockFile, int count) {
  const long long deadline = NowMs() + kStepBoundMs;
  while (NowMs() < deadline) {
    if (doortest::BlockedLockRequests(lockFile) == count) return true;
    door.Idle(5);
  }
  return false;
}

// The start `launch` under strace, with every call of the set `calls` that
// the door or a thread of it makes failing with `error`.
doortest::DoorLaunch Failing(doortest::DoorLaunch launch, const std::string& calls, const std::string& error) {
  std::vector<std::string> arguments = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls,
                                        "-e", "inject=" + calls + ":error=" + error, launch.binary};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  launch.binary = "/usr/bin/strace";
  launch.arguments = arguments;
  return launch;
}

// No thread can start, as under a process limit.
doortest::DoorLaunch WithoutThreads(doortest::DoorLaunch launch) {
  return Failing(std::move(launch), "clone,clone3", "EAGAIN");
}

// No signal reaches a single thread: a waiting thread stays in its fcntl()
// as on a file system whose lock waits no signal can cut short.
doortest::DoorLaunch WithoutThreadSignals(doortest::DoorLaunch launch) {
  return Failing(std::move(launch), "tgkill,tkill", "EPERM");
}

TEST_F(LockWaits, AWaitingNodeIsServedByTheReleaseAheadOfALaterWaiter) {
  setenv("DOOR_LOCK_WAIT", kLongBound, 1);
  TestBbs bbs(NoDeliveries());
  ASSERT_TRUE(bbs.made());
  doortest::HeldLock lock = HoldFor(bbs, Held::ListLock);
  ASSERT_TRUE(lock.Held());
  const std::string lockFile = bbs.doorDirectory() + "/ACTIVE10.LCK";
  const std::string listFile = bbs.doorDirectory() + "/ACTIVE10.DAT";
  const std::string id = ActiveId(ListKind::Ten, 0);

  const std::set<pid_t> known = ChildDoors();
  doortest::DoorOnLink door;
  ASSERT_TRUE(door.Start(DoorLaunchOn(bbs)));
  ASSERT_TRUE(TypeTheId(door, id)) << door.Received();
  const pid_t pid = NewDoor(known);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntilWaiting(door, pid, {"ACTIVE10.LCK"})) << door.Errors();
  ASSERT_TRUE(WaitUntilQueued(door, lockFile, 1)) << "the door's wait is no request queued on the lock";

  // Another node asks for the list's lock after the door, waiting in the
  // kernel too, which queues it behind the door's request, and looks at the
  // list as soon as it has the lock. The door was first: its consume is
  // done by then.
  std::atomic<int> idWhenLaterHadTheLock{-1};  // 1: still in the list, 0: gone
  std::thread later([&] {
    const int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 1;
    if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &range) != 0) return;
    std::string list;
    ReadWholeFile(listFile, list);
    idWhenLaterHadTheLock = list.find(id + "\r\n") != std::string::npos ? 1 : 0;
    close(fd);
  });
  const bool laterQueued = WaitUntilQueued(door, lockFile, 2);
  lock.LetGo();
  ASSERT_NE(door.Finish(kEndBoundMs), doortest::kKilledAtBound) << door.Errors();
  later.join();
  EXPECT_TRUE(laterQueued);
  EXPECT_EQ(door.Process().EndText(), "exit code 0");
  EXPECT_NE(door.Received().find("Your $10 subscription is active."), std::string::npos) << door.Received();
  EXPECT_EQ(door.Errors().find("File error"), std::string::npos) << door.Errors();
  EXPECT_EQ(idWhenLaterHadTheLock, 0) << "the later waiter had the lock before the door's consume";
}

TEST_F(LockWaits, WithoutAThreadTheWaitStillEndsAtTheReleaseOrAtOnceOnSigterm) {
  const std::string strace = StraceProblem();
  if (!strace.empty()) GTEST_SKIP() << strace;
  const std::string id = ActiveId(ListKind::Ten, 0);
  for (const bool letGo : {true, false}) {
    SCOPED_TRACE(letGo ? "the holder lets go" : "SIGTERM");
    setenv("DOOR_LOCK_WAIT", kLongBound, 1);
    TestBbs bbs(NoDeliveries());
    ASSERT_TRUE(bbs.made());
    doortest::HeldLock lock = HoldFor(bbs, Held::ListLock);
    ASSERT_TRUE(lock.Held());
    ScriptResult result;
    result.before = ReadBbsState(bbs);
    RunDays days = TodayAsFirstDay();

    doortest::DoorOnLink door;
    ASSERT_TRUE(door.Start(WithoutThreads(DoorLaunchOn(bbs))));
    ASSERT_TRUE(TypeTheId(door, id)) << door.Received();
    const pid_t pid = NewDoor({}, door.Pid());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntilWaiting(door, pid, {"ACTIVE10.LCK"})) << door.Errors();
    door.Idle(200);
    // The injection held: no thread of the door waits in the kernel.
    ASSERT_EQ(doortest::BlockedLockRequests(bbs.doorDirectory() + "/ACTIVE10.LCK"), 0);
    if (letGo) {
      lock.LetGo();
    } else {
      kill(pid, SIGTERM);
    }
    ASSERT_NE(door.Finish(kEndBoundMs), doortest::kKilledAtBound) << "the wait did not end: " << door.Errors();
    NoteLastDay(days);
    EXPECT_EQ(door.Process().EndText(), "exit code 0");
    result.after = ReadBbsState(bbs);
    const Verdict verdict = CheckScriptFiles(result, days, id);
    EXPECT_TRUE(verdict.Holds()) << verdict.Text();
    EXPECT_EQ(verdict.granted, letGo);
    const std::string* list = result.after.Door("ACTIVE10.DAT");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->find(id + "\r\n") == std::string::npos, letGo) << *list;
    if (letGo) {
      EXPECT_NE(door.Received().find("Your $10 subscription is active."), std::string::npos) << door.Received();
    } else {
      EXPECT_TRUE(ReportsLockError(door.Errors(), "ACTIVE10.LCK lock")) << door.Errors();
      EXPECT_EQ(result.after.users, result.before.users);
    }
  }
}

TEST_F(LockWaits, AWaitWhoseThreadCannotBeInterruptedStillEndsAtOnceWithNothingSpent) {
  const std::string strace = StraceProblem();
  if (!strace.empty()) GTEST_SKIP() << strace;
  const std::string id = ActiveId(ListKind::Ten, 0);
  for (const Ending ending : {Ending::Sigterm, Ending::HangUp, Ending::Bound}) {
    SCOPED_TRACE(ending == Ending::Sigterm ? "SIGTERM" : ending == Ending::HangUp ? "hang-up" : "bound");
    setenv("DOOR_LOCK_WAIT", ending == Ending::Bound ? "1" : kLongBound, 1);
    TestBbs bbs(NoDeliveries());
    ASSERT_TRUE(bbs.made());
    // Held until the test ends: a door that waited for its thread would
    // wait that long.
    doortest::HeldLock lock = HoldFor(bbs, Held::ListLock);
    ASSERT_TRUE(lock.Held());
    ScriptResult result;
    result.before = ReadBbsState(bbs);
    RunDays days = TodayAsFirstDay();

    doortest::DoorOnLink door;
    ASSERT_TRUE(door.Start(WithoutThreadSignals(DoorLaunchOn(bbs))));
    ASSERT_TRUE(TypeTheId(door, id)) << door.Received();
    const pid_t pid = NewDoor({}, door.Pid());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntilWaiting(door, pid, {"ACTIVE10.LCK"})) << door.Errors();
    ASSERT_TRUE(WaitUntilQueued(door, bbs.doorDirectory() + "/ACTIVE10.LCK", 1));
    if (ending == Ending::Sigterm) kill(pid, SIGTERM);
    if (ending == Ending::HangUp) door.HangUp();
    ASSERT_NE(door.Finish(kEndBoundMs), doortest::kKilledAtBound) << "the wait did not end: " << door.Errors();
    NoteLastDay(days);
    EXPECT_EQ(door.Process().EndText(), "exit code 0");
    EXPECT_TRUE(ReportsLockError(door.Errors(), "ACTIVE10.LCK lock")) << door.Errors();
    result.after = ReadBbsState(bbs);
    const Verdict verdict = CheckScriptFiles(result, days, id);
    EXPECT_TRUE(verdict.Holds()) << verdict.Text();
    EXPECT_FALSE(verdict.granted);
    EXPECT_EQ(result.after.users, result.before.users);
    const std::string* list = result.after.Door("ACTIVE10.DAT");
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->find(id + "\r\n"), std::string::npos) << "the ID stays redeemable";
  }
}

}  // namespace
