// The door on a BBS tree shared by two machines over a network filesystem,
// beside the same door on the local disk: one consume alone, 16 nodes
// consuming at once over both machines, and the file calls of one
// redemption. The shared tree is a GlusterFS volume on loopback mounted
// twice (tools/shared_tree.sh), each mount one machine's view of it.
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "accounts/renegade_records.h"
#include "bench/bench_child.h"
#include "bench/demo_nodes.h"
#include "bench/report.h"

namespace {

constexpr const char* kTitle = "The door on a BBS tree shared over a network filesystem";
constexpr const char* kMethod =
    "The shared tree is a GlusterFS volume of one brick served on loopback and mounted twice through FUSE "
    "(tools/shared_tree.sh), each mount standing for one machine: a demo BBS made by make_demo_bbs through "
    "mount A, with an ACTIVE10.DAT of 10^4 IDs (CR LF lines), no delivered lists, and 16 node folders each "
    "with a DOOR.SYS naming its own node number and its own user record of USERS.DAT. The door is the built "
    "binary, started as a Linux BBS starts a native door (the caller on a socket pair as standard input and "
    "output, DOOR_CONSOLE=none), with DOS_DRIVE_C and its current directory on the machine's mount; the "
    "caller answers Enter to the question before the ID prompt, waits for the prompt, then types an ID of "
    "the list (taken from the list's end, where the lookup has read it all) and Enter; a wait is the time "
    "from that Enter to the last bytes of VALID10.ANS at the caller, so the start-up is outside it. After "
    "each run the ID is checked gone from the list, read through the other mount. One consume alone: 7 "
    "runs on each of the local disk (the same tree made in a folder under TMPDIR, the baseline), mounts "
    "with every client cache off (caches-off) and mounts that also read with direct I/O (direct-io), each "
    "mode on a fresh volume and the door run through mount B. 16 nodes at once: on the direct-io mounts, nodes 1, 3, "
    "... 15 "
    "through mount A and 2, 4, ... 16 through mount B, 16 distinct IDs of the one list, every caller "
    "pressing Enter as nearly at once as one process can send; 5 rounds, each after one of the lone "
    "consumes on the same mounts, which are its baseline; a round's longest and median waits are its "
    "figures. Look-up: after each round, 200 fstatat calls through mount B of a name that is not in the "
    "door's folder, from a descriptor of that folder, timed one by one; their median is the round's figure, the round trip to the brick that every "
    "file call naming a file pays at least once (the speed of this machine's loopback and brick, which "
    "varies from hour to hour; the note gives the lone consume in such look-ups). File calls: one redemption through mount B of the direct-io volume run under strace -f -y "
    "-ttt -T -e trace=%file,%desc, beside the same on the local disk, 5 runs of each, alternating; a call "
    "touches the tree when it names a file of it by path or by descriptor; the calls that began between the "
    "Enter and the result screen's arrival are counted, with the time strace saw inside them (the last "
    "run's split by call is the figure's note) (strace slows "
    "every call, so that time is larger than without it, on both sides alike), and so are the calls of the "
    "whole run from its exec, on the tree and in all.";
constexpr const char* kGoals =
    "one consume alone on the direct-io mounts at most 60 ms; 16 nodes consuming at once on the direct-io "
    "mounts, the longest wait at most 1 s. The counts of file calls have no goal: they show where the time "
    "on the shared tree goes, and neither has the look-up.";

constexpr int kEntries = 10000;
constexpr int kFirstId = 3000000;
constexpr int kNodes = 16;
constexpr int kAloneRuns = 7;
constexpr int kRounds = 5;

using bench::Clock;
using WallClock = std::chrono::system_clock;

std::string Entry(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%07d", number);
  return text;
}

// One BBS tree as both machines see it: machine 0 made it; on the local
// disk both views are the same folder.
struct Tree {
  std::string root;  // the folder under which every file of the tree lies
  bench::DemoBbs view[2];
  std::string validTail;
  int next = kFirstId + kEntries - 1;  // the next ID to consume, from the list's end

  std::string TakeId() { return Entry(next--); }
};

// Makes the tree in `made` (machine 0's view), seen by machine 1 at `seen`.
bool MakeTree(const std::string& root, const std::string& made, const std::string& seen, Tree& tree) {
  tree.root = root;
  bench::DemoBbs& maker = tree.view[0];
  if (!bench::MakeDemoBbs(made, maker)) return false;
  tree.view[1].driveC = seen + maker.driveC.substr(made.size());
  tree.view[1].doorDirectory = seen + maker.doorDirectory.substr(made.size());
  // No delivery: a run goes from the question straight to the ID prompt.
  unlink(maker.Door("ZUNA10.TXT").c_str());
  unlink(maker.Door("ZUNA25.TXT").c_str());
  std::string list;
  list.reserve(static_cast<size_t>(kEntries) * 9);
  for (int i = 0; i < kEntries; ++i) list += Entry(kFirstId + i) + "\r\n";
  tree.validTail = bench::ScreenTail(maker.Door("VALID10.ANS"));
  return !tree.validTail.empty() && bench::WriteFile(maker.Door("ACTIVE10.DAT"), list) && bench::WriteNodes(maker, kNodes);
}

// True when the ID is gone from the list as the given machine reads it.
// The lines are all seven digits, so no ID is found across two of them.
bool Consumed(const Tree& tree, int machine, const std::string& id) {
  const std::string list = bench::ReadFile(tree.view[machine].Door("ACTIVE10.DAT"));
  return !list.empty() && list.find(id) == std::string::npos;
}

// The program's path, from PATH; empty when it is not there.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(at, end - at) + "/" + name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// Node n of a machine, with `before` put ahead of the door's command line.
pid_t StartNode(int link, const bench::DemoBbs& view, int node, const std::vector<std::string>& before) {
  const std::string argument = bench::NodeArgument(node);
  std::vector<std::string> arguments = before;
  arguments.push_back(MORVEN_BINARY);
  arguments.push_back(argument);
  return bench::StartOnLink(link, view.doorDirectory, arguments, view.driveC);
}

// One node in a run: its caller, what it received since its Enter, when
// the Enter went and when the result screen had arrived.
struct Node {
  bench::Caller caller;
  std::string id;
  Clock::time_point pressed;
  WallClock::time_point pressedWall, shownWall;
  double waitMs = -1;
};

// Starts one node per ID, node n + 1 typing ids[n] on machine machines[n],
// brings all to the ID prompt, sends every ID with its Enter at once and
// reads every node's output as it comes until each has shown the result.
// Answers each node's wait, or empty on a failure, a missing result or an
// ID left in the list.
std::vector<Node> Consume(const Tree& tree, const std::vector<std::string>& ids, const std::vector<int>& machines,
                          const std::vector<std::string>& before = {}) {
  std::vector<Node> nodes(ids.size());
  bool ok = true;
  for (size_t n = 0; n < nodes.size(); ++n) {
    const int number = static_cast<int>(n) + 1;
    const bench::DemoBbs& view = tree.view[machines[n]];
    nodes[n].id = ids[n];
    nodes[n].caller = bench::Connect([&](int link) { return StartNode(link, view, number, before); });
    ok = ok && nodes[n].caller.pid > 0;
  }
  for (Node& node : nodes) {
    ok = ok && bench::ReadUntil(node.caller.fd, bench::kContinueQuestion, node.caller.received) &&
         bench::Send(node.caller.fd, "\r");
  }
  for (Node& node : nodes) ok = ok && bench::ReadUntil(node.caller.fd, bench::kIdPrompt, node.caller.received);
  for (Node& node : nodes) {
    if (!ok) break;
    node.caller.received.clear();
    node.pressed = Clock::now();
    node.pressedWall = WallClock::now();
    ok = bench::Send(node.caller.fd, node.id + "\r");
  }
  size_t left = ok ? nodes.size() : 0;
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(bench::kBoundMs);
  while (left > 0 && Clock::now() < bound) {
    std::vector<pollfd> polls;
    std::vector<Node*> which;
    for (Node& node : nodes) {
      if (node.waitMs >= 0) continue;
      polls.push_back(pollfd{node.caller.fd, POLLIN, 0});
      which.push_back(&node);
    }
    if (poll(polls.data(), polls.size(), 1000) <= 0) continue;
    for (size_t p = 0; p < polls.size(); ++p) {
      if ((polls[p].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Node& node = *which[p];
      char buffer[65536];
      const ssize_t got = read(node.caller.fd, buffer, sizeof buffer);
      if (got <= 0) {
        ok = false;
        left = 0;
        break;
      }
      node.caller.received.append(buffer, static_cast<size_t>(got));
      if (node.caller.received.find(tree.validTail) != std::string::npos) {
        node.waitMs = bench::Milliseconds(Clock::now() - node.pressed);
        node.shownWall = WallClock::now();
        --left;
      }
    }
  }
  ok = ok && left == 0;
  // The caller hangs up at the closing prompt.
  for (Node& node : nodes) ok = bench::HangUp(node.caller) >= 0 && ok;
  for (size_t n = 0; n < nodes.size() && ok; ++n) {
    ok = nodes[n].waitMs >= 0 && Consumed(tree, 1 - machines[n], nodes[n].id);
  }
  if (!ok) nodes.clear();
  return nodes;
}

// One consume alone through machine 1; its wait, or a negative value.
double ConsumeAlone(Tree& tree) {
  const std::vector<Node> nodes = Consume(tree, {tree.TakeId()}, {1});
  return nodes.empty() ? -1 : nodes[0].waitMs;
}

// Runs kNodes consumes at once, the nodes alternating between the machines;
// their waits, or empty on a failure.
std::vector<double> ConsumeAtOnce(Tree& tree) {
  std::vector<std::string> ids;
  std::vector<int> machines;
  for (int n = 0; n < kNodes; ++n) {
    ids.push_back(tree.TakeId());
    machines.push_back(n % 2);
  }
  std::vector<double> waits;
  for (const Node& node : Consume(tree, ids, machines)) waits.push_back(node.waitMs);
  return waits;
}

// What strace saw of one run: every traced call, those that touched the
// tree, and of those the ones that began from the Enter to the result
// screen, with the time inside them and their count by name.
struct Calls {
  struct Kind {
    int count = 0;
    double ms = 0;
  };
  int all = 0;
  int tree = 0;
  int window = 0;
  double windowMs = 0;
  std::map<std::string, Kind> byName;
};

double Seconds(WallClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The time strace puts at a finished call's end, "<0.000123>", in ms; 0
// when the line has none.
double CallMs(const std::string& line) {
  const size_t open = line.rfind('<');
  if (open == std::string::npos || line.back() != '>') return 0;
  return 1000 * std::atof(line.c_str() + open + 1);
}

// Reads a trace of strace -f -y -ttt -T: lines "PID SECONDS call(...) =
// result <time>", where a call that another thread's call cut in two is
// "call(... <unfinished ...>" and later "PID SECONDS <... call resumed>...)
// = result <time>".
// A call touches the tree when its line names the tree's root (a path, or a
// descriptor that -y shows with its file's path) or its first argument is a
// path relative to the door's directory, which is in the tree.
bool ReadTrace(const std::string& path, const Tree& tree, const Node& node, Calls& calls) {
  const std::string text = bench::ReadFile(path);
  if (text.empty()) return false;
  const double from = Seconds(node.pressedWall);
  const double to = Seconds(node.shownWall);
  std::map<std::string, std::string> pending;  // by thread: the name of its unfinished call of the window
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // strace pads the thread's number with spaces to a width of its own.
    const size_t threadEnd = line.find(' ');
    const size_t timeAt = line.find_first_not_of(' ', threadEnd);
    const size_t timeEnd = line.find(' ', timeAt);
    const size_t callAt = line.find_first_not_of(' ', timeEnd);
    if (callAt == std::string::npos) continue;
    const std::string thread = line.substr(0, threadEnd);
    const double seconds = std::atof(line.c_str() + timeAt);
    const std::string call = line.substr(callAt);
    if (call.rfind("<...", 0) == 0) {
      const auto unfinished = pending.find(thread);
      if (unfinished == pending.end()) continue;
      calls.windowMs += CallMs(call);
      calls.byName[unfinished->second].ms += CallMs(call);
      pending.erase(unfinished);
      continue;
    }
    const size_t paren = call.find('(');
    if (call.rfind("+++", 0) == 0 || call.rfind("---", 0) == 0 || paren == std::string::npos) continue;
    ++calls.all;
    const bool relative = call.size() > paren + 2 && call[paren + 1] == '"' && call[paren + 2] != '/';
    if (call.find(tree.root) == std::string::npos && !relative) continue;
    ++calls.tree;
    if (seconds < from || seconds > to) continue;
    ++calls.window;
    const std::string name = call.substr(0, paren);
    ++calls.byName[name].count;
    if (call.find("<unfinished ...>") != std::string::npos) {
      pending[thread] = name;
    } else {
      calls.windowMs += CallMs(call);
      calls.byName[name].ms += CallMs(call);
    }
  }
  return calls.all > 0;
}

// One consume alone through machine 1 under strace; false on a failure.
bool TracedConsume(Tree& tree, const std::string& strace, const std::string& traceFile, Calls& calls) {
  unlink(traceFile.c_str());
  // Every thread, descriptors shown with their paths, each call's start in
  // seconds since the epoch and its time inside.
  std::vector<std::string> before = {strace, "-f", "-y", "-ttt", "-T"};
  before.insert(before.end(), {"-e", "trace=%file,%desc", "-o", traceFile});
  const std::vector<Node> nodes = Consume(tree, {tree.TakeId()}, {1}, before);
  return !nodes.empty() && ReadTrace(traceFile, tree, nodes[0], calls);
}

// The names of a run's calls of the window with their counts and the time
// inside them, the longest time first.
std::string CallNames(const Calls& calls) {
  std::vector<std::pair<std::string, Calls::Kind>> kinds(calls.byName.begin(), calls.byName.end());
  std::sort(kinds.begin(), kinds.end(), [](const auto& x, const auto& y) { return x.second.ms > y.second.ms; });
  std::string text;
  for (const auto& [name, kind] : kinds) {
    char figures[64];
    std::snprintf(figures, sizeof figures, " %d in %.1f ms", kind.count, kind.ms);
    text += (text.empty() ? "" : ", ") + name + figures;
  }
  return text;
}

// The shared volume is brought up and taken down by tools/shared_tree.sh.
std::string SharedTreeScript() { return bench::Folder(bench::Folder(__FILE__)) + "/tools/shared_tree.sh"; }

// What the stop signals' handler needs, all set before it can run: the
// script, the folder of the volume that is up, the work folder, and the
// process group of the script while it runs.
char gScript[4096];
char gVolume[4096];
char gWork[4096];
volatile sig_atomic_t gVolumeUp = 0;
volatile sig_atomic_t gScriptGroup = 0;
pid_t gProgram = 0;

bool Keep(char* into, size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(into, text.c_str(), text.size() + 1);
  return true;
}

// Runs the program to its end with only calls a signal handler may make;
// answers its exit code, or -1.
int RunToEnd(char* const argv[]) {
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// On SIGINT, SIGTERM or SIGHUP: stops a script run under way (an up would
// go on making the volume), takes the volume down, removes the work folder
// when nothing of it can be mounted any more, and ends as the signal would.
void DownAndStop(int number) {
  // A child between its fork and its exec leaves all that to the program.
  if (getpid() != gProgram) _exit(128 + number);
  if (gScriptGroup > 0) kill(-static_cast<pid_t>(gScriptGroup), SIGKILL);
  bool down = true;
  if (gVolumeUp != 0) {
    char command[] = "down";
    char* const argv[] = {gScript, command, gVolume, nullptr};
    down = RunToEnd(argv) == 0;
  }
  if (down && gWork[0] != '\0') {
    char remove[] = "/bin/rm";
    char options[] = "-rf";
    char* const argv[] = {remove, options, gWork, nullptr};
    RunToEnd(argv);
  }
  std::signal(number, SIG_DFL);
  raise(number);
}

void CatchStopSignals() {
  gProgram = getpid();
  // A signal that was ignored when the program started stays ignored.
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    if (std::signal(number, DownAndStop) == SIG_IGN) std::signal(number, SIG_IGN);
  }
}

struct ScriptResult {
  int status = -1;
  std::string output;  // standard output and standard error, without the last newlines
};

// Runs tools/shared_tree.sh with the arguments, in a process group of its
// own that the stop signals' handler can end.
ScriptResult RunScript(const std::vector<std::string>& arguments) {
  ScriptResult result;
  int ends[2];
  if (pipe(ends) != 0) return result;
  std::vector<char*> argv = {gScript};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    dup2(ends[1], 1);
    dup2(ends[1], 2);
    close(ends[0]);
    close(ends[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    return result;
  }
  setpgid(child, child);
  gScriptGroup = child;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(ends[0], buffer, sizeof buffer)) != 0) {
    if (got > 0) result.output.append(buffer, static_cast<size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  close(ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  gScriptGroup = 0;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result;
}

// The shared volume: up while the object lives, down with it.
class Volume {
 public:
  Volume(const std::string& folder, const char* mode) : folder_(folder) {
    if (!Keep(gVolume, sizeof gVolume, folder)) {
      problem_ = "the volume's path is too long";
      return;
    }
    // Taken down whatever came of the up: a failed up cleans up after
    // itself, and a down then finds nothing.
    up_ = true;
    gVolumeUp = 1;
    const ScriptResult up = RunScript({"up", folder, mode});
    if (up.status != 0 || up.output.find(A() + "\n" + B()) == std::string::npos) {
      problem_ = std::string("tools/shared_tree.sh up ") + mode + " failed: " + up.output;
    }
  }
  ~Volume() { Down(); }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  const std::string& Problem() const { return problem_; }
  const std::string& Folder() const { return folder_; }
  std::string A() const { return folder_ + "/a"; }
  std::string B() const { return folder_ + "/b"; }

  void Down() {
    if (!up_) return;
    const ScriptResult down = RunScript({"down", folder_});
    if (down.status != 0) std::fprintf(stderr, "shared_tree: tools/shared_tree.sh down: %s\n", down.output.c_str());
    up_ = false;
    gVolumeUp = 0;
  }

 private:
  std::string folder_;
  std::string problem_;
  bool up_ = false;
};

// A text for a figure's label, whose parts the report keeps apart with "|"
// and one line each: no "|" nor line end in it.
std::string Plain(std::string text) {
  for (char& c : text) c = c == '|' || c == '\n' ? ' ' : c;
  return text;
}

// Publishes the figure, or when it has no samples the figure with a note
// alone saying why.
void PublishOr(const bench::Figure& figure, const std::string& why) {
  if (!figure.samples.empty()) {
    bench::Publish(figure);
    return;
  }
  bench::Publish(bench::Figure::Of(figure.name, figure.what, figure.unit).Note(Plain(why)));
}

// The samples of the figures.
struct Measured {
  std::vector<double> localAlone, cachesOff, directIo, longest, median, lookUp;
  std::vector<double> treeCalls, treeMs, runTreeCalls, allCalls;
  std::vector<double> localTreeCalls, localTreeMs, localRunTreeCalls, localAllCalls;
  std::string names, localNames;
};

// What became of a volume: why it could not be had, or what failed on it.
struct Outcome {
  std::string unavailable;
  std::string failed;
};

// Runs the lone consumes on a fresh volume of the mode, and after each of
// the first kRounds of them whatever else that volume is for (`more`,
// which answers what failed).
template <typename More>
Outcome OnVolume(const std::string& folder, const char* mode, std::vector<double>& alone, More more) {
  Volume volume(folder, mode);
  if (!volume.Problem().empty()) return {volume.Problem(), ""};
  Tree tree;
  if (!MakeTree(volume.Folder(), volume.A(), volume.B(), tree)) {
    return {"", std::string("cannot make the tree on the ") + mode + " mounts"};
  }
  for (int run = 0; run < kAloneRuns; ++run) {
    const double wait = ConsumeAlone(tree);
    if (wait < 0) return {"", std::string("a lone consume on the ") + mode + " mounts failed"};
    alone.push_back(wait);
    if (run < kRounds) {
      const std::string failed = more(tree);
      if (!failed.empty()) return {"", failed};
    }
  }
  return {};
}

// The time of one look-up through machine 1's mount: the median of many
// looks at a name that is not there, from the door's folder, each a round
// trip to the brick, as every file call of the door that names a file
// pays at least once.
double LookUpMs(const Tree& tree) {
  constexpr int kLooks = 200;
  // From the folder itself, so that each look is of the one name.
  const int folder = open(tree.view[1].doorDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  std::vector<double> looks;
  looks.reserve(kLooks);
  for (int i = 0; i < kLooks; ++i) {
    struct stat st;
    const auto start = std::chrono::steady_clock::now();
    const int found = fstatat(folder, "NOTHERE.DAT", &st, AT_SYMLINK_NOFOLLOW);
    looks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (found == 0) {
      close(folder);
      return -1;
    }
  }
  close(folder);
  return bench::Median(looks);
}

// Measures everything in a work folder that is gone again at the return;
// false, with the reason told, when a run failed.
bool Measure(Measured& shared, Outcome& outcome, std::string& traceWhy) {
  bench::WorkFolder work("morven-shared");
  if (!work.Made() || !Keep(gWork, sizeof gWork, work.Path()) || !Keep(gScript, sizeof gScript, SharedTreeScript())) {
    std::fprintf(stderr, "shared_tree: cannot make a work folder\n");
    return false;
  }
  CatchStopSignals();
  Tree local;
  const std::string localFolder = work.Path() + "/local";
  if (mkdir(localFolder.c_str(), 0755) != 0 || !MakeTree(localFolder, localFolder, localFolder, local)) {
    std::fprintf(stderr, "shared_tree: cannot make the tree on the local disk\n");
    return false;
  }
  for (int run = 0; run < kAloneRuns; ++run) {
    const double wait = ConsumeAlone(local);
    if (wait < 0) {
      std::fprintf(stderr, "shared_tree: a lone consume on the local disk failed\n");
      return false;
    }
    shared.localAlone.push_back(wait);
  }

  const ScriptResult check = RunScript({"check"});
  if (check.status != 0) {
    // The script's words, without the name it puts before them.
    const std::string said = check.output.rfind("shared_tree: ", 0) == 0 ? check.output.substr(13) : check.output;
    outcome.unavailable = said.empty() ? "tools/shared_tree.sh check failed" : said;
  }
  if (outcome.unavailable.empty()) {
    outcome = OnVolume(work.Path() + "/caches-off", "caches-off", shared.cachesOff, [](Tree&) { return ""; });
  }
  const std::string strace = OnPath("strace");
  traceWhy = strace.empty() ? "strace is not installed" : "";
  if (outcome.unavailable.empty() && outcome.failed.empty()) {
    const std::string traceFile = work.Path() + "/trace";
    outcome = OnVolume(work.Path() + "/direct-io", "direct-io", shared.directIo, [&](Tree& tree) {
      const std::vector<double> waits = ConsumeAtOnce(tree);
      if (waits.empty()) return std::string("a round of 16 consumes at once failed");
      shared.longest.push_back(bench::Max(waits));
      shared.median.push_back(bench::Median(waits));
      const double lookUp = LookUpMs(tree);
      if (lookUp < 0) return std::string("a name that is not there was found");
      shared.lookUp.push_back(lookUp);
      if (!traceWhy.empty()) return std::string();
      Calls onTree, onDisk;
      if (!TracedConsume(tree, strace, traceFile, onTree) || !TracedConsume(local, strace, traceFile, onDisk)) {
        traceWhy = "a consume under strace failed";
        shared.treeCalls.clear();
        shared.treeMs.clear();
        shared.runTreeCalls.clear();
        shared.allCalls.clear();
        return std::string();
      }
      shared.treeCalls.push_back(onTree.window);
      shared.treeMs.push_back(onTree.windowMs);
      shared.runTreeCalls.push_back(onTree.tree);
      shared.allCalls.push_back(onTree.all);
      shared.localTreeCalls.push_back(onDisk.window);
      shared.localTreeMs.push_back(onDisk.windowMs);
      shared.localRunTreeCalls.push_back(onDisk.tree);
      shared.localAllCalls.push_back(onDisk.all);
      shared.names = CallNames(onTree);
      shared.localNames = CallNames(onDisk);
      return std::string();
    });
  }
  if (!outcome.failed.empty()) {
    // The volume was up but a run on it failed: the door's fault or the
    // machine's, not a figure.
    std::fprintf(stderr, "shared_tree: %s\n", outcome.failed.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Describe(kTitle, kMethod, kGoals);
  Measured shared;
  Outcome outcome;
  std::string traceWhy;
  const bool measured = Measure(shared, outcome, traceWhy);
  gWork[0] = '\0';  // gone with its work folder
  if (!measured) return 1;

  const std::string noVolume = "no shared volume here: " + outcome.unavailable;
  const std::string& why = outcome.unavailable.empty() ? traceWhy : noVolume;
  bench::Publish(bench::Figure::Of("alone_local", "One consume alone, local disk", "ms", shared.localAlone));
  const std::string disk = "one consume alone, local disk";
  PublishOr(bench::Figure::Of("alone_caches_off", "One consume alone, caches-off mounts", "ms", shared.cachesOff)
                .Beside(disk, shared.localAlone),
            noVolume);
  PublishOr(bench::Figure::Of("alone_direct_io", "One consume alone, direct-io mounts", "ms", shared.directIo)
                .Beside(disk, shared.localAlone)
                .Aim(bench::Goal::AtMost, 60, "at most 60 ms"),
            noVolume);
  const std::string alone = "one consume alone, direct-io mounts";
  const double lookUps = shared.lookUp.empty() ? 0 : bench::Median(shared.directIo) / bench::Median(shared.lookUp);
  char inLookUps[96];
  std::snprintf(inLookUps, sizeof inLookUps, "one consume alone takes the time of %.0f such look-ups", lookUps);
  PublishOr(bench::Figure::Of("look_up", "One look-up of a missing name through a direct-io mount", "ms",
                              shared.lookUp)
                .Note(Plain(inLookUps)),
            noVolume);
  PublishOr(bench::Figure::Of("at_once_longest", "16 consumes at once, direct-io, longest wait of a round", "ms",
                              shared.longest)
                .Beside(alone, shared.directIo)
                .Aim(bench::Goal::AtMost, 1000, "at most 1 s"),
            noVolume);
  PublishOr(
      bench::Figure::Of("at_once_median", "16 consumes at once, direct-io, median wait of a round", "ms", shared.median)
          .Beside(alone, shared.directIo),
      noVolume);
  const std::string same = "the same on the local disk";
  PublishOr(
      bench::Figure::Of("calls_tree", "File calls on the tree, Enter to result, direct-io", "calls", shared.treeCalls)
          .Beside(same, shared.localTreeCalls)
          .Note(
              Plain("last run, by call, under strace: " + shared.names + "; on the local disk: " + shared.localNames)),
      why);
  PublishOr(
      bench::Figure::Of("calls_tree_time", "Time inside those calls, under strace, direct-io", "ms", shared.treeMs)
          .Beside(same, shared.localTreeMs),
      why);
  PublishOr(bench::Figure::Of("calls_run_tree", "File calls on the tree, the whole run, direct-io", "calls",
                              shared.runTreeCalls)
                .Beside(same, shared.localRunTreeCalls),
            why);
  PublishOr(
      bench::Figure::Of("calls_run", "File and descriptor calls of the whole run, direct-io", "calls", shared.allCalls)
          .Beside(same, shared.localAllCalls),
      why);
  return bench::RunPublished(argc, argv);
}
