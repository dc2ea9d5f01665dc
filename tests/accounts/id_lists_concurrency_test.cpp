// Several copies of the door working on one list at once, as on a
// multi-node BBS, and copies killed in the middle of their work. Every
// child process is bounded by an alarm and every wait by a deadline, so a
// lock that is never let go fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "accounts/id_lists.h"
#include "accounts/list_lock.h"
#include "take_steps.h"
#include "tests/support/scratch_dir.h"

namespace {

using accounts_test::TakeAndSettle;

constexpr unsigned kChildSeconds = 30;

// Runs the body in a child process that ends when the body returns, or by
// its alarm after kChildSeconds.
pid_t StartChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(kChildSeconds);
    body();
    _exit(0);
  }
  return pid;
}

// Waits for the child until the deadline (seconds from now), killing it when
// it is still there then. Gives the wait status, or -1 when it was killed
// for running late.
int WaitChild(pid_t pid, int seconds) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
}

bool ExitedCleanly(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Waits up to timeoutMs for a byte on the pipe; the byte, or -1 when none came.
int ReadByteWithin(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) != 1) return -1;
  char c = 0;
  return read(fd, &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

// Everything left in a pipe whose writers have all gone.
std::string DrainPipe(int fd) {
  std::string all;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<size_t>(got));
  return all;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put <= 0) _exit(90);
    done += static_cast<size_t>(put);
  }
}

// The entries of a list file as the door reads them: lines end at CR, CR LF
// or LF, a Ctrl-Z ends the data, an entry is a line's first 7 characters.
std::vector<std::string> EntriesOf(const std::string& bytes) {
  std::vector<std::string> entries;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1A') break;
    if (c == '\r' || c == '\n') {
      entries.push_back(line.substr(0, 7));
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) entries.push_back(line.substr(0, 7));
  return entries;
}

// The text of a list holding these IDs, one per CR LF line.
std::string ListText(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += id + "\r\n";
  return text;
}

// Seven-character IDs: the prefix followed by the number, zero-filled.
std::vector<std::string> MakeIds(const std::string& prefix, int count, int first = 0) {
  std::vector<std::string> ids;
  const int width = 7 - static_cast<int>(prefix.size());
  for (int i = first; i < first + count; ++i) {
    std::string digits = std::to_string(i);
    digits.insert(0, static_cast<size_t>(std::max(0, width - static_cast<int>(digits.size()))), '0');
    ids.push_back(prefix + digits);
  }
  return ids;
}

using ListNodes = doortest::ScratchDirTest;

TEST_F(ListNodes, ConsumeWaitsForTheHolderOfTheLock) {
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "A\r\nB\r\n"));
  int locked[2], release[2], answer[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(answer), 0);
  const pid_t holder = StartChild([&] {
    ListLock lock = LockListFile(ResolveListFiles(ListKind::Ten).lock);
    WriteAll(locked[1], "L");
    char c;
    if (read(release[0], &c, 1) != 1) _exit(91);
    UnlockList(lock);
  });
  ASSERT_GT(holder, 0);
  ASSERT_EQ(ReadByteWithin(locked[0], 10000), 'L');
  const pid_t consumer = StartChild([&] {
    WriteAll(answer[1], TakeAndSettle(ListKind::Ten, SubscriptionId("A")) ? "T" : "F");
  });
  ASSERT_GT(consumer, 0);
  // While the lock is held the consume must not get anywhere.
  EXPECT_EQ(ReadByteWithin(answer[0], 300), -1);
  EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), "A\r\nB\r\n");
  WriteAll(release[1], "R");
  EXPECT_EQ(ReadByteWithin(answer[0], 20000), 'T');
  EXPECT_TRUE(ExitedCleanly(WaitChild(holder, 20)));
  EXPECT_TRUE(ExitedCleanly(WaitChild(consumer, 20)));
  EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), "B\r\n");
}

TEST_F(ListNodes, LockGoesWithAHolderThatDies) {
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", "A\r\nB\r\n"));
  EXPECT_TRUE(doortest::WriteBytes("ZUNA10.TXT", "C\r\n"));
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  const pid_t holder = StartChild([&] {
    LockListFile(ResolveListFiles(ListKind::Ten).lock);
    WriteAll(locked[1], "L");
    pause();
  });
  ASSERT_GT(holder, 0);
  ASSERT_EQ(ReadByteWithin(locked[0], 10000), 'L');
  kill(holder, SIGKILL);
  WaitChild(holder, 20);
  const pid_t merger = StartChild([] { MergeDeliveredList("ZUNA10.TXT", ListKind::Ten); });
  EXPECT_TRUE(ExitedCleanly(WaitChild(merger, 20)));
  EXPECT_EQ(doortest::ReadBytes("ACTIVE10.DAT"), "A\r\nB\r\nC\r\n");
}

// Six nodes consume at once: IDs that every node tries, IDs that only one
// node tries, and IDs that two other nodes merge in meanwhile from their own
// delivered files. Every ID must be granted at most once, every ID that
// stood in the list from the start must be granted exactly once, and
// nothing else may go missing from the list.
TEST_F(ListNodes, NodesAtOnceGrantEachIdOnceAndLoseNone) {
  constexpr int kConsumers = 6;
  constexpr int kMergers = 2;
  constexpr int kDeliveriesEach = 4;
  const std::vector<std::string> shared = MakeIds("S", 20);
  const std::vector<std::string> filler = MakeIds("F", 1000);
  std::vector<std::vector<std::string>> own(kConsumers);
  for (int c = 0; c < kConsumers; ++c) own[c] = MakeIds("O" + std::to_string(c), 10);
  std::vector<std::string> merged;
  std::vector<std::string> deliveredNames;
  for (int m = 0; m < kMergers; ++m) {
    for (int d = 0; d < kDeliveriesEach; ++d) {
      const std::vector<std::string> ids = MakeIds("M" + std::to_string(m) + std::to_string(d), 20);
      const std::string name = "ZUNA10" + std::string(1, static_cast<char>('A' + m)) + std::to_string(d) + ".TXT";
      EXPECT_TRUE(doortest::WriteBytes(name, ListText(ids)));
      deliveredNames.push_back(name);
      merged.insert(merged.end(), ids.begin(), ids.end());
    }
  }
  std::vector<std::string> initial = filler;
  initial.insert(initial.end(), shared.begin(), shared.end());
  for (const auto& ids : own) initial.insert(initial.end(), ids.begin(), ids.end());
  std::shuffle(initial.begin(), initial.end(), std::mt19937(7));
  EXPECT_TRUE(doortest::WriteBytes("ACTIVE10.DAT", ListText(initial)));

  std::vector<pid_t> children;
  std::vector<int> results;
  for (int c = 0; c < kConsumers; ++c) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::vector<std::string> tries = shared;
    tries.insert(tries.end(), own[c].begin(), own[c].end());
    tries.insert(tries.end(), merged.begin(), merged.end());
    std::shuffle(tries.begin(), tries.end(), std::mt19937(100 + c));
    const pid_t pid = StartChild([&, out, tries] {
      close(out[0]);
      std::string granted;
      for (const std::string& id : tries) {
        if (TakeAndSettle(ListKind::Ten, SubscriptionId(id))) granted += id + "\n";
      }
      WriteAll(out[1], granted);
    });
    ASSERT_GT(pid, 0);
    close(out[1]);
    children.push_back(pid);
    results.push_back(out[0]);
  }
  for (int m = 0; m < kMergers; ++m) {
    const pid_t pid = StartChild([&, m] {
      for (int d = 0; d < kDeliveriesEach; ++d) {
        MergeDeliveredList(deliveredNames[m * kDeliveriesEach + d], ListKind::Ten);
        usleep(3000);  // spread the merges over the consumes
      }
    });
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }

  std::map<std::string, int> grantCount;
  std::vector<std::set<std::string>> grantedBy(kConsumers);
  for (int c = 0; c < kConsumers; ++c) {
    const std::string granted = DrainPipe(results[c]);
    close(results[c]);
    size_t at = 0;
    while (at < granted.size()) {
      const size_t end = granted.find('\n', at);
      const std::string id = granted.substr(at, end - at);
      ++grantCount[id];
      grantedBy[c].insert(id);
      at = end + 1;
    }
  }
  for (pid_t pid : children) EXPECT_TRUE(ExitedCleanly(WaitChild(pid, 60)));

  for (const auto& [id, count] : grantCount) EXPECT_EQ(count, 1) << id << " granted " << count << " times";
  for (const std::string& id : shared) EXPECT_EQ(grantCount.count(id), 1u) << id << " never granted";
  for (int c = 0; c < kConsumers; ++c) {
    for (const std::string& id : own[c]) EXPECT_EQ(grantedBy[c].count(id), 1u) << id << " not granted to its node";
  }
  for (const std::string& id : filler) EXPECT_EQ(grantCount.count(id), 0u) << id;

  // The list holds exactly what was not granted, each once.
  std::multiset<std::string> expected(initial.begin(), initial.end());
  expected.insert(merged.begin(), merged.end());
  for (const auto& [id, count] : grantCount) expected.erase(id);
  const std::vector<std::string> entries = EntriesOf(doortest::ReadBytes("ACTIVE10.DAT"));
  EXPECT_EQ(std::multiset<std::string>(entries.begin(), entries.end()), expected);
  EXPECT_FALSE(doortest::PathExists("ACTIVE10.BAK"));
  for (const std::string& name : deliveredNames) EXPECT_FALSE(doortest::PathExists(name)) << name;
}

// What a killed child had told of its work before it died.
struct ChildReport {
  std::set<std::string> granted;
  std::set<std::string> refused;
  std::string inFlight;  // a consume begun and not answered; empty when none
  bool finished = false;
};

// Reads "C<id>" (consume begun), "G<id>" / "N<id>" (answered yes / no),
// "M" / "m" (merge begun / done), "E" (all done), one per line.
ChildReport ParseReport(const std::string& text) {
  ChildReport report;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut by the kill
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string id = line.substr(1);
    switch (line[0]) {
      case 'C': report.inFlight = id; break;
      case 'G': report.granted.insert(id); report.inFlight.clear(); break;
      case 'N': report.refused.insert(id); report.inFlight.clear(); break;
      case 'E': report.finished = true; break;
      default: break;
    }
  }
  return report;
}

// One node's work on a list: consumes of IDs from the list, a merge, consumes
// of the merged IDs and of an ID that stands nowhere, each told on the pipe
// before it starts and when it is answered.
void RunNodeWork(int out, const std::vector<std::string>& listIds, const std::vector<std::string>& delivered,
                 bool mergeFirst) {
  const auto consume = [out](const std::string& id) {
    WriteAll(out, "C" + id + "\n");
    const bool granted = TakeAndSettle(ListKind::Ten, SubscriptionId(id));
    WriteAll(out, (granted ? "G" : "N") + id + "\n");
  };
  const auto merge = [out] {
    WriteAll(out, "M\n");
    MergeDeliveredList("ZUNA10.TXT", ListKind::Ten);
    WriteAll(out, "m\n");
  };
  if (mergeFirst) merge();
  for (int i = 0; i < 4; ++i) consume(listIds[static_cast<size_t>(i) * 613 % listIds.size()]);
  if (!mergeFirst) merge();
  consume(delivered[5]);
  consume(delivered[delivered.size() - 1]);
  for (int i = 4; i < 8; ++i) consume(listIds[static_cast<size_t>(i) * 613 % listIds.size()]);
  consume("NOWHERE");
  WriteAll(out, "E\n");
}

// Sets up one round's directory: a list and a delivered file.
void PrepareRound(const std::string& directory, const std::vector<std::string>& listIds,
                  const std::vector<std::string>& delivered) {
  ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
  EXPECT_TRUE(doortest::WriteBytes(directory + "/ACTIVE10.DAT", ListText(listIds)));
  EXPECT_TRUE(doortest::WriteBytes(directory + "/ZUNA10.TXT", ListText(delivered)));
}

// Nodes killed with SIGKILL at random moments of their work. Afterwards
// every ID that was not granted stands in the list, its backup or the
// delivered file; only the ID of a consume cut off before its answer may
// have gone either way. Granted IDs are gone from the list.
TEST_F(ListNodes, KilledNodesLoseNoId) {
  constexpr int kRounds = 16;
  std::mt19937 random(20240115);

  // One uninterrupted run first: how long the work takes sets the range of
  // the kill moments, so that they fall all over it.
  long fullRunMicros = 0;
  {
    const std::vector<std::string> listIds = MakeIds("L", 3000);
    const std::vector<std::string> delivered = MakeIds("D", 400);
    PrepareRound("calibrate", listIds, delivered);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = StartChild([&] {
      if (chdir("calibrate") != 0) _exit(92);
      RunNodeWork(out[1], listIds, delivered, false);
    });
    close(out[1]);
    ASSERT_TRUE(ExitedCleanly(WaitChild(pid, 60)));
    clock_gettime(CLOCK_MONOTONIC, &end);
    const ChildReport report = ParseReport(DrainPipe(out[0]));
    close(out[0]);
    ASSERT_TRUE(report.finished);
    EXPECT_EQ(report.granted.size(), 10u);
    EXPECT_EQ(report.refused, std::set<std::string>{"NOWHERE"});
    fullRunMicros = (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000;
  }

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string directory = "round" + std::to_string(round);
    const std::vector<std::string> listIds = MakeIds("L" + std::to_string(round % 10), 3000);
    const std::vector<std::string> delivered = MakeIds("D" + std::to_string(round % 10), 400);
    PrepareRound(directory, listIds, delivered);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = StartChild([&] {
      if (chdir(directory.c_str()) != 0) _exit(92);
      RunNodeWork(out[1], listIds, delivered, round % 2 == 0);
    });
    ASSERT_GT(pid, 0);
    close(out[1]);
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, fullRunMicros)(random)));
    kill(pid, SIGKILL);
    const int status = WaitChild(pid, 60);
    const ChildReport report = ParseReport(DrainPipe(out[0]));
    close(out[0]);
    EXPECT_TRUE(status >= 0 && (ExitedCleanly(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)))
        << "status " << status;

    const std::vector<std::string> inList = EntriesOf(doortest::ReadBytes(directory + "/ACTIVE10.DAT"));
    const std::set<std::string> listed(inList.begin(), inList.end());
    std::set<std::string> present = listed;
    for (const char* other : {"/ACTIVE10.BAK", "/ZUNA10.TXT"}) {
      const std::vector<std::string> entries = EntriesOf(doortest::ReadBytes(directory + other));
      present.insert(entries.begin(), entries.end());
    }
    std::vector<std::string> all = listIds;
    all.insert(all.end(), delivered.begin(), delivered.end());
    for (const std::string& id : all) {
      if (report.granted.count(id) != 0 || id == report.inFlight) continue;
      EXPECT_EQ(present.count(id), 1u) << id << " lost";
    }
    for (const std::string& id : report.granted) EXPECT_EQ(listed.count(id), 0u) << id << " granted and still listed";
    if (report.finished) {
      EXPECT_FALSE(doortest::PathExists(directory + "/ACTIVE10.BAK"));
    }
  }
}

}  // namespace
